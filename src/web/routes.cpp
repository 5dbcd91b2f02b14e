#include "web/routes.h"

#include <vector>

#include "core/log.h"
#include "web/assets.h"

namespace nv::web {

namespace {

constexpr std::string_view kImmutable = "public, max-age=31536000, immutable";
constexpr std::string_view kPlainText = "text/plain; charset=utf-8";

std::vector<std::string_view> segments_of(std::string_view target) {
    std::string_view path = target.substr(0, target.find('?'));
    std::vector<std::string_view> out;
    if (path.empty() || path == "/") return out;
    if (path.front() == '/') path.remove_prefix(1);
    for (;;) {
        const auto slash = path.find('/');
        out.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos) return out;
        path.remove_prefix(slash + 1);
    }
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The comma-separated tokens of a Connection header, compared without regard to case.
bool has_token(std::string_view value, std::string_view token) {
    for (;;) {
        const auto comma = value.find(',');
        if (equals_ignoring_case(trim(value.substr(0, comma)), token)) return true;
        if (comma == std::string_view::npos) return false;
        value.remove_prefix(comma + 1);
    }
}

Answer asset_answer(const Asset& a) { return Answer{200, a.content_type, kImmutable, a.bytes, {}}; }

Answer not_found() { return Answer{404, {}, {}, {}, {}}; }

Answer rejection(unsigned status, std::string text) { return Answer{status, kPlainText, {}, {}, std::move(text)}; }

std::string header_text(std::string_view what, std::string_view name) {
    return std::string(what) + " request header \"" + std::string(name) + "\"";
}

// The RFC 6455 checks, in order.
std::optional<Answer> websocket_rejection(const RequestView& r) {
    if (r.method != "GET") return rejection(405, "HTTP method not allowed");
    const auto connection = r.header("connection");
    if (!connection) return rejection(400, header_text("Missing", "connection"));
    if (!has_token(*connection, "upgrade")) return rejection(400, "Connection header did not include 'upgrade'");
    const auto upgrade = r.header("upgrade");
    if (!upgrade) return rejection(400, header_text("Missing", "upgrade"));
    if (!equals_ignoring_case(*upgrade, "websocket")) return rejection(400, header_text("Invalid", "upgrade"));
    const auto version = r.header("sec-websocket-version");
    if (!version) return rejection(400, header_text("Missing", "sec-websocket-version"));
    if (*version != "13") return rejection(400, header_text("Invalid", "sec-websocket-version"));
    if (!r.header("sec-websocket-key")) return rejection(400, header_text("Missing", "sec-websocket-key"));
    return std::nullopt;
}

RouteResult route(const RequestView& r) {
    const auto segments = segments_of(r.target);
    if (segments.empty()) {
        const Asset page = viewer_page();
        return Answer{200, page.content_type, {}, page.bytes, {}};
    }
    const std::string_view first = segments.front();
    if (first == "ws") {
        if (auto rejected = websocket_rejection(r)) return *rejected;
        return UpgradeToWebSocket{};
    }
    if ((first == "fonts" || first == "lib") && segments.size() == 2) {
        const Asset* a = first == "fonts" ? font_asset(segments[1]) : library_asset(segments[1]);
        return a ? asset_answer(*a) : not_found();
    }
    if (segments.size() == 1)
        if (const Asset* a = top_level_asset(first)) return asset_answer(*a);
    return not_found();
}

}  // namespace

RouteResult route_request(const RequestView& request) {
    RouteResult result = route(request);
    if (const auto* a = std::get_if<Answer>(&result); a && a->status != 200) {
        const std::string what = a->status == 404 ? std::string("not found") : a->text;
        log::debug(log::kNetworking, "rejected: {} {}", a->status, log::escape_control(what));
    }
    return result;
}

}  // namespace nv::web
