#include "platform/datagram_batch.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <system_error>
#include <utility>

namespace nv::platform {

DatagramBatch::DatagramBatch(std::size_t count, std::size_t datagram_bytes)
    : slot_bytes_(datagram_bytes),
      storage_(count * datagram_bytes),
      headers_(count),
      iov_(count),
      names_(count),
      control_(count * kControlBytes) {}

std::expected<std::size_t, boost::system::error_code> DatagramBatch::receive(int socket) {
    for (std::size_t i = 0; i < headers_.size(); ++i) {
        iov_[i] = {storage_.data() + i * slot_bytes_, slot_bytes_};
        auto& h = headers_[i].msg_hdr;
        h = msghdr{};
        h.msg_name = &names_[i];
        h.msg_namelen = sizeof(sockaddr_storage);
        h.msg_iov = &iov_[i];
        h.msg_iovlen = 1;
        h.msg_control = control_.data() + i * kControlBytes;
        h.msg_controllen = kControlBytes;
        headers_[i].msg_len = 0;
    }
    const int n = ::recvmmsg(socket, headers_.data(), static_cast<unsigned>(headers_.size()),
                             MSG_DONTWAIT, nullptr);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
    return std::unexpected(boost::system::error_code(errno, boost::system::system_category()));
}

DatagramBatch::Datagram DatagramBatch::operator[](std::size_t i) const {
    const auto& h = headers_[i].msg_hdr;
    Datagram out;
    const std::size_t n = std::min<std::size_t>(headers_[i].msg_len, slot_bytes_);
    out.bytes = {storage_.data() + i * slot_bytes_, n};
    out.truncated = (h.msg_flags & MSG_TRUNC) != 0;
    if (names_[i].ss_family == AF_INET) {
        sockaddr_in sin{};
        std::memcpy(&sin, &names_[i], sizeof sin);
        out.from = {boost::asio::ip::address_v4(ntohl(sin.sin_addr.s_addr)), ntohs(sin.sin_port)};
    } else if (names_[i].ss_family == AF_INET6) {
        sockaddr_in6 sin6{};
        std::memcpy(&sin6, &names_[i], sizeof sin6);
        boost::asio::ip::address_v6::bytes_type bytes;
        std::memcpy(bytes.data(), &sin6.sin6_addr, bytes.size());
        out.from = {boost::asio::ip::address_v6(bytes, sin6.sin6_scope_id), ntohs(sin6.sin6_port)};
    }
    auto* hdr = const_cast<msghdr*>(&h);
    for (cmsghdr* c = CMSG_FIRSTHDR(hdr); c != nullptr; c = CMSG_NXTHDR(hdr, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS) continue;
        timespec t{};
        std::memcpy(&t, CMSG_DATA(c), sizeof t);
        out.arrived =
            std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec)));
    }
    return out;
}

DatagramSender::DatagramSender(const boost::asio::ip::udp::socket& socket,
                               const boost::asio::ip::udp::endpoint& target, std::size_t count)
    : fd_(::fcntl(const_cast<boost::asio::ip::udp::socket&>(socket).native_handle(), F_DUPFD_CLOEXEC, 0)),
      target_(target),
      headers_(count),
      iov_(count) {
    if (fd_ < 0) throw std::system_error(errno, std::system_category(), "dup");
}

DatagramSender::DatagramSender(DatagramSender&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      target_(other.target_),
      headers_(std::move(other.headers_)),
      iov_(std::move(other.iov_)),
      count_(std::exchange(other.count_, 0)) {}

DatagramSender::~DatagramSender() {
    if (fd_ >= 0) ::close(fd_);
}

bool DatagramSender::add(std::span<const std::uint8_t> bytes) {
    if (count_ == headers_.size()) return false;
    iov_[count_] = {const_cast<std::uint8_t*>(bytes.data()), bytes.size()};
    auto& h = headers_[count_].msg_hdr;
    h = msghdr{};
    h.msg_name = target_.data();
    h.msg_namelen = static_cast<socklen_t>(target_.size());
    h.msg_iov = &iov_[count_];
    h.msg_iovlen = 1;
    ++count_;
    return true;
}

DatagramSender::Sent DatagramSender::send() {
    Sent out;
    std::size_t i = 0;
    while (i < count_) {
        const int n = ::sendmmsg(fd_, headers_.data() + i, static_cast<unsigned>(count_ - i), MSG_DONTWAIT);
        if (n > 0) {
            i += static_cast<std::size_t>(n);
            out.sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        out.error = boost::system::error_code(n < 0 ? errno : EIO, boost::system::system_category());
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS)) {
            out.failed += count_ - i;
            break;
        }
        ++out.failed;  // this one refused (no route, too long): the rest may still go
        ++i;
    }
    count_ = 0;
    return out;
}

std::chrono::steady_clock::time_point steady_arrival(std::chrono::system_clock::time_point kernel_stamp,
                                                     std::chrono::system_clock::time_point wall_now,
                                                     std::chrono::steady_clock::time_point steady_now,
                                                     std::chrono::nanoseconds max_age) {
    const auto age = std::chrono::duration_cast<std::chrono::nanoseconds>(wall_now - kernel_stamp);
    if (age.count() <= 0 || age > max_age) return steady_now;
    return steady_now - std::chrono::duration_cast<std::chrono::steady_clock::duration>(age);
}

}  // namespace nv::platform
