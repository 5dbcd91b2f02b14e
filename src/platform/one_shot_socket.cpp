#include "platform/one_shot_socket.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <utility>

namespace nv::platform {

namespace {

boost::system::error_code last_error() { return {errno, boost::system::system_category()}; }

epoll_event armed(int fd) {
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLERR | EPOLLONESHOT;
    ev.data.fd = fd;
    return ev;
}

}  // namespace

std::expected<OneShotSocket, boost::system::error_code> OneShotSocket::adopt(boost::asio::ip::udp::socket& socket) {
    auto executor = socket.get_executor();
    const int set = ::epoll_create1(EPOLL_CLOEXEC);
    if (set < 0) return std::unexpected(last_error());
    const int fd = socket.release();
    if (const int flags = ::fcntl(fd, F_GETFL); flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        const auto ec = last_error();
        ::close(fd);
        ::close(set);
        return std::unexpected(ec);
    }
    epoll_event ev{};  // no events: armed by the first wait
    ev.data.fd = fd;
    if (::epoll_ctl(set, EPOLL_CTL_ADD, fd, &ev) != 0) {
        const auto ec = last_error();
        ::close(fd);
        ::close(set);
        return std::unexpected(ec);
    }
    return OneShotSocket(fd, boost::asio::posix::stream_descriptor(executor, set));
}

OneShotSocket::OneShotSocket(OneShotSocket&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), set_(std::move(other.set_)) {}

OneShotSocket::~OneShotSocket() {
    if (fd_ >= 0) ::close(fd_);
}

boost::asio::awaitable<boost::system::error_code> OneShotSocket::readable() {
    epoll_event ev = armed(fd_);
    if (::epoll_ctl(set_.native_handle(), EPOLL_CTL_MOD, fd_, &ev) != 0) co_return last_error();
    auto [ec] = co_await set_.async_wait(boost::asio::posix::descriptor_base::wait_read,
                                         boost::asio::as_tuple(boost::asio::use_awaitable));
    if (ec) co_return ec;
    // Taking the event disarms the set until the next wait.
    epoll_event got{};
    (void)::epoll_wait(set_.native_handle(), &got, 1, 0);
    co_return boost::system::error_code{};
}

}  // namespace nv::platform
