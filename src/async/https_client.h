#pragma once
// The one HTTPS request helper (crash reports, update feed, diagnostics): https only,
// bounded time and body size, cancellable.
#include <atomic>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"

namespace nv::async {

struct HttpsRequest {
    std::string url;
    std::vector<std::string> headers;
    std::optional<std::string> post_body;  // POST when set, else GET
    std::optional<std::string> proxy;      // unset: curl's own environment rules; "": no proxy
    bool follow_redirects = false;         // to https addresses only
    std::size_t max_body = 1 << 20;
    long timeout_seconds = 15;
    const std::atomic<bool>* cancel = nullptr;  // set to abort a running request
    std::string ca_file;                        // trusted roots instead of the system's (tests)
};

struct HttpsResponse {
    long status = 0;
    std::string body;
    std::string content_type;  // the final response's Content-Type header, empty when none
};

std::expected<HttpsResponse, core::Error> https_request(const HttpsRequest& request);

}  // namespace nv::async
