#include "platform/url_opener.h"

#include "platform/child_process.h"

namespace nv::platform {

std::expected<void, std::string> open_url(const std::string& url, ChildReaper& reaper, std::chrono::milliseconds wait) {
    ChildOptions options;
    options.program = "xdg-open";
    options.search_path = true;
    options.args = {url};
    options.stdin_mode = ChildStdio::Null;
    options.stdout_mode = ChildStdio::Null;
    options.stderr_mode = ChildStdio::Null;
    auto child = ChildProcess::spawn(options);
    if (!child) return std::unexpected("xdg-open: " + child.error().text);
    auto status = child->wait_for(wait);
    if (!status) {
        reaper.adopt(std::move(*child));
        return {};
    }
    if (!status->success()) return std::unexpected("xdg-open ended with " + status->text());
    return {};
}

}  // namespace nv::platform
