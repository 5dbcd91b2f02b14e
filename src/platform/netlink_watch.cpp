#include "platform/netlink_watch.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stop_token>

#include "core/worker.h"

namespace nv::platform {

struct NetlinkWatch::Impl {
    int socket_fd = -1;
    int stop_fd = -1;
    core::Worker worker;

    ~Impl() {
        worker = core::Worker();  // stop and join before the descriptors go
        if (socket_fd >= 0) ::close(socket_fd);
        if (stop_fd >= 0) ::close(stop_fd);
    }
};

NetlinkWatch::NetlinkWatch() = default;
NetlinkWatch::NetlinkWatch(NetlinkWatch&&) noexcept = default;
NetlinkWatch& NetlinkWatch::operator=(NetlinkWatch&&) noexcept = default;
NetlinkWatch::~NetlinkWatch() = default;

namespace {

bool is_change(std::uint16_t type) {
    return type == RTM_NEWLINK || type == RTM_DELLINK || type == RTM_NEWADDR || type == RTM_DELADDR;
}

void watch(int socket_fd, int stop_fd, const NetlinkWatch::OnChange& on_change, std::stop_token stop) {
    std::stop_callback wake(stop, [stop_fd] {
        const std::uint64_t one = 1;
        (void)!::write(stop_fd, &one, sizeof one);
    });
    alignas(nlmsghdr) char buffer[16384];
    for (;;) {
        pollfd fds[2] = {{socket_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        if (fds[0].revents == 0) continue;
        const ssize_t n = ::recv(socket_fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            // The kernel dropped messages: something changed that we did not see.
            if (errno == ENOBUFS) {
                on_change();
                continue;
            }
            return;
        }
        int left = static_cast<int>(n);
        for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, static_cast<unsigned>(left));
             h = NLMSG_NEXT(h, left))
            if (is_change(h->nlmsg_type)) on_change();
    }
}

}  // namespace

std::expected<NetlinkWatch, int> NetlinkWatch::start(std::string thread_name, OnChange on_change) {
    auto impl = std::make_unique<Impl>();
    impl->socket_fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (impl->socket_fd < 0) return std::unexpected(errno);
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR;
    if (::bind(impl->socket_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return std::unexpected(errno);
    impl->stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (impl->stop_fd < 0) return std::unexpected(errno);
    impl->worker = core::Worker(std::move(thread_name),
                                [fd = impl->socket_fd, stop_fd = impl->stop_fd, on_change = std::move(on_change)](
                                    std::stop_token stop) { watch(fd, stop_fd, on_change, std::move(stop)); });
    NetlinkWatch w;
    w.impl_ = std::move(impl);
    return w;
}

std::string os_error_text(int code) {
    return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

}  // namespace nv::platform
