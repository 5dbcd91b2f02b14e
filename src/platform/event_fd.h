#pragma once
// A counter another thread waits on in an io_context: signal() from any thread never takes a lock
// of the waiting side's (the kernel wakes its epoll).
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <chrono>

namespace nv::platform {

class EventFd {
public:
    EventFd();  // throws std::system_error
    ~EventFd();
    EventFd(const EventFd&) = delete;
    EventFd& operator=(const EventFd&) = delete;

    void signal();
    // Clears what was signalled so far.
    void clear();
    // A descriptor of its own on the counter, for waiting in `ex` (readable once signalled).
    boost::asio::posix::stream_descriptor waiter(boost::asio::any_io_executor ex) const;
    // Readable once signalled, for a thread that waits in poll.
    int descriptor() const { return fd_; }
    // For a thread of its own: waits at most `timeout` for a signal; true when signalled (not cleared).
    bool wait_for(std::chrono::milliseconds timeout) const;

private:
    int fd_;
};

}  // namespace nv::platform
