#include "platform/event_fd.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace nv::platform {

EventFd::EventFd() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

EventFd::~EventFd() { ::close(fd_); }

void EventFd::signal() {
    const std::uint64_t one = 1;
    (void)!::write(fd_, &one, sizeof one);
}

void EventFd::clear() {
    std::uint64_t count = 0;
    (void)!::read(fd_, &count, sizeof count);
}

bool EventFd::wait_for(std::chrono::milliseconds timeout) const {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(timeout.count())) > 0;
}

boost::asio::posix::stream_descriptor EventFd::waiter(boost::asio::any_io_executor ex) const {
    const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "dup");
    return boost::asio::posix::stream_descriptor(std::move(ex), fd);
}

}  // namespace nv::platform
