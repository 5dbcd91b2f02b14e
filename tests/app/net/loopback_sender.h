#pragma once
// A UDP sender on its own loopback address, 127.0.0.<from>, to the program's YRP port on
// 127.0.0.1: one host of many on the network, in the test's private namespace.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace nv::test {

class LoopbackSender {
public:
    explicit LoopbackSender(int from, std::uint16_t to_port = 3650)
        : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)), to_port_(to_port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(0x7F000000u | static_cast<std::uint32_t>(from));
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        int big = 1 << 22;
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    }
    ~LoopbackSender() { ::close(fd_); }
    LoopbackSender(const LoopbackSender&) = delete;
    LoopbackSender& operator=(const LoopbackSender&) = delete;
    void send(const std::vector<std::uint8_t>& datagram) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(to_port_);
        to.sin_addr.s_addr = htonl(0x7F000001u);
        ::sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }

private:
    int fd_;
    std::uint16_t to_port_;
};

}  // namespace nv::test
