// g++ 12 misreads Asio's coroutine frame allocator as a new/delete mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "platform/tcp.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>

namespace nv::platform {

namespace asio = boost::asio;

namespace {

boost::system::error_code last_error() { return {errno, boost::system::system_category()}; }

}  // namespace

std::expected<tcp::acceptor, boost::system::error_code> listen_tcp_v4(asio::any_io_executor ex, std::uint16_t port,
                                                                      int backlog) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return std::unexpected(last_error());
    const int one = 1;
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        ::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 || ::listen(fd, backlog) != 0) {
        const auto ec = last_error();
        ::close(fd);
        return std::unexpected(ec);
    }
    tcp::acceptor acceptor(ex);
    boost::system::error_code ec;
    acceptor.assign(tcp::v4(), fd, ec);
    if (ec) {
        ::close(fd);
        return std::unexpected(ec);
    }
    return acceptor;
}

asio::awaitable<std::expected<tcp::socket, boost::system::error_code>> accept_tcp(tcp::acceptor& acceptor) {
    for (;;) {
        const int fd = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            tcp::socket socket(acceptor.get_executor());
            boost::system::error_code ec;
            socket.assign(tcp::v4(), fd, ec);
            if (ec) {
                ::close(fd);
                co_return std::unexpected(ec);
            }
            co_return socket;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) co_return std::unexpected(last_error());
        boost::system::error_code ec;
        co_await acceptor.async_wait(tcp::acceptor::wait_read, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return std::unexpected(ec);
    }
}

}  // namespace nv::platform
