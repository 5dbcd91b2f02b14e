#pragma once
// Remote support on this platform: the support page opens in the browser (no download, no
// program started). One request at a time; a request holds the way for 5 s after it ends.
#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "diag/blocking_pool.h"

namespace nv::diag {

using UrlOpener = std::function<std::expected<void, std::string>(const std::string& url)>;

// Opens `url` with `open`; a failure is logged "Failed to open support request URL: ...".
// An empty address opens nothing.
void open_remote_support_download(const std::string& url, const UrlOpener& open);

class RemoteSupport {
public:
    RemoteSupport(std::string url, UrlOpener open, std::chrono::steady_clock::duration release_after)
        : url_(std::move(url)), open_(std::move(open)), release_after_(release_after) {}

    // One request: on the caller's executor; the opener runs on `pool`.
    boost::asio::awaitable<void> launch(BlockingPool& pool);

private:
    std::string url_;
    UrlOpener open_;
    std::chrono::steady_clock::duration release_after_;
    std::atomic<bool> busy_{false};
};

}  // namespace nv::diag
