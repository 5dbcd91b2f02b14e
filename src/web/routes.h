#pragma once
// The fixed route table of the web server: the page, its assets and the WebSocket endpoint. Every
// answer is built at once from built-in data; nothing is read from disk.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace nv::web {

struct RequestView {
    std::string_view method;  // "GET", "POST", ...
    std::string_view target;  // path and query
    // A header's value by its lower-case name; nothing when absent.
    std::function<std::optional<std::string_view>(std::string_view name)> header;
};

struct Answer {
    unsigned status = 200;
    std::string_view content_type;   // empty: no content-type header
    std::string_view cache_control;  // empty: no cache-control header
    std::span<const std::uint8_t> body;
    std::string text;  // the body of a rejection (used when `body` is empty)

    std::span<const std::uint8_t> bytes() const {
        if (!body.empty()) return body;
        return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
    }
};

// The request passed the WebSocket checks: the connection becomes a session.
struct UpgradeToWebSocket {};

using RouteResult = std::variant<Answer, UpgradeToWebSocket>;

RouteResult route_request(const RequestView& request);

}  // namespace nv::web
