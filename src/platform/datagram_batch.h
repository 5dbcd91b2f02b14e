#pragma once
// Datagrams waiting on a UDP socket, taken in one call (recvmmsg) without waiting, each with its
// sender and the instant the kernel received it: a datagram read late, behind a backlog, still
// tells when it arrived.
#include <sys/socket.h>

#include <boost/asio/ip/udp.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

namespace nv::platform {

class DatagramBatch {
public:
    struct Datagram {
        std::span<const std::uint8_t> bytes;
        boost::asio::ip::udp::endpoint from;
        // From SO_TIMESTAMPNS (UdpOptions::receive_timestamps); none on a socket without it.
        std::optional<std::chrono::system_clock::time_point> arrived;
        bool truncated = false;  // longer than the slot: `bytes` is its head only
    };

    // Room for `count` datagrams of up to `datagram_bytes` each.
    DatagramBatch(std::size_t count, std::size_t datagram_bytes);
    DatagramBatch(const DatagramBatch&) = delete;
    DatagramBatch& operator=(const DatagramBatch&) = delete;

    std::size_t capacity() const { return headers_.size(); }
    // Takes at most capacity() datagrams already waiting on the socket descriptor; 0 when none wait.
    std::expected<std::size_t, boost::system::error_code> receive(int socket);
    // The i-th datagram of the last receive.
    Datagram operator[](std::size_t i) const;

private:
    static constexpr std::size_t kControlBytes = 64;  // one timespec cmsg with room to spare
    std::size_t slot_bytes_;
    std::vector<std::uint8_t> storage_;
    std::vector<mmsghdr> headers_;
    std::vector<iovec> iov_;
    std::vector<sockaddr_storage> names_;
    std::vector<std::uint8_t> control_;
};

// Datagrams to one target, sent in one call per batch (sendmmsg) through a descriptor of its own on
// the socket it was made from, so another thread than the socket's can send and the socket may
// close first. Never waits: what a full send buffer cannot take now fails.
class DatagramSender {
public:
    struct Sent {
        std::size_t sent = 0;
        std::size_t failed = 0;
        boost::system::error_code error;  // the last failure's
    };

    // Room for `count` datagrams a batch. Throws std::system_error when the descriptor cannot be
    // duplicated.
    DatagramSender(const boost::asio::ip::udp::socket& socket, const boost::asio::ip::udp::endpoint& target,
                   std::size_t count);
    ~DatagramSender();
    DatagramSender(DatagramSender&& other) noexcept;
    DatagramSender(const DatagramSender&) = delete;
    DatagramSender& operator=(const DatagramSender&) = delete;
    DatagramSender& operator=(DatagramSender&&) = delete;

    const boost::asio::ip::udp::endpoint& target() const { return target_; }
    std::size_t capacity() const { return headers_.size(); }
    std::size_t size() const { return count_; }
    // Adds one datagram to the batch; its bytes must stay put until send(). False when full.
    bool add(std::span<const std::uint8_t> bytes);
    // Sends the batch in order and empties it. A datagram the kernel refuses is counted and the
    // ones after it still go, except after a full send buffer, which fails the rest.
    Sent send();

private:
    int fd_ = -1;
    boost::asio::ip::udp::endpoint target_;
    std::vector<mmsghdr> headers_;
    std::vector<iovec> iov_;
    std::size_t count_ = 0;
};

// The kernel's CLOCK_REALTIME receive time as a steady-clock instant, from the two clocks read
// together now. A stamp ahead of the wall clock, or older than `max_age`, counts as now: a wall
// clock stepped between looks like waiting, so `max_age` is the longest a datagram can really
// wait for its reader, and a step below it moves the anchor by the step.
std::chrono::steady_clock::time_point steady_arrival(std::chrono::system_clock::time_point kernel_stamp,
                                                     std::chrono::system_clock::time_point wall_now,
                                                     std::chrono::steady_clock::time_point steady_now,
                                                     std::chrono::nanoseconds max_age);

}  // namespace nv::platform
