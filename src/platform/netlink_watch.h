#pragma once
// Address and link changes of the host, from the kernel's routing socket (rtnetlink), on a
// thread of their own. Stands in for the IP Helper change notifications.
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace nv::platform {

class NetlinkWatch {
public:
    // Called on the watch thread once per link or IPv4 address message (and once when the kernel
    // reports that messages were lost); it must only count and wake.
    using OnChange = std::function<void()>;

    NetlinkWatch();
    NetlinkWatch(NetlinkWatch&&) noexcept;
    NetlinkWatch& operator=(NetlinkWatch&&) noexcept;
    // Stops and joins the thread, then closes the socket.
    ~NetlinkWatch();

    // Subscribes to the link and IPv4 address groups before it returns, so no change after the
    // call is missed, then starts the thread `thread_name`. Fails with the errno of the step.
    static std::expected<NetlinkWatch, int> start(std::string thread_name, OnChange on_change);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The system's message for an errno value followed by " (os error <n>)".
std::string os_error_text(int code);

}  // namespace nv::platform
