#pragma once
// A UDP socket out of the io_context's own epoll set, waited on through a set of its own armed for
// one wake at a time. In the io_context's set every arrival wakes its thread, whether anything
// waits on the socket or not; here arrivals between a wake and the next wait cost nothing, so a
// reader that rests between reads is not woken by a flood meanwhile.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <expected>

namespace nv::platform {

class OneShotSocket {
public:
    // Takes the socket's descriptor out of its io_context (the socket is left closed). Its options
    // and binding stay as they were set.
    static std::expected<OneShotSocket, boost::system::error_code> adopt(boost::asio::ip::udp::socket& socket);
    ~OneShotSocket();
    OneShotSocket(OneShotSocket&& other) noexcept;
    OneShotSocket(const OneShotSocket&) = delete;
    OneShotSocket& operator=(const OneShotSocket&) = delete;
    OneShotSocket& operator=(OneShotSocket&&) = delete;

    // Arms the set and waits until the socket is readable (or has an error). Nothing from a
    // cancelled wait is left armed that the next would miss: the arming re-reads the socket's state.
    boost::asio::awaitable<boost::system::error_code> readable();
    int native_handle() const { return fd_; }

private:
    OneShotSocket(int fd, boost::asio::posix::stream_descriptor set) : fd_(fd), set_(std::move(set)) {}
    int fd_ = -1;
    boost::asio::posix::stream_descriptor set_;  // the epoll set holding only fd_
};

}  // namespace nv::platform
