#pragma once
// Shared pieces of the show-control network tests: a runtime on its own thread, a recorder of
// published events, plain UDP sockets for crafted peers and a tshark capture.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "async/channel.h"
#include "core/log.h"
#include "msg/event_type.h"
#include "showctl/control_input.h"
#include "testsupport/eventually.h"
#include "testsupport/netns.h"
#include "testsupport/tshark.h"

namespace nv::showctl::test {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

class EventLog {
public:
    Publish publish() {
        return [this](msg::EventType e) {
            std::lock_guard lock(mutex_);
            events_.push_back(std::move(e));
            cv_.notify_all();
        };
    }
    bool wait_for(std::size_t n, std::chrono::milliseconds timeout = 3s) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, timeout, [&] { return events_.size() >= n; });
    }
    std::vector<msg::EventType> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<msg::EventType> events_;
};

// Waits until `times` events at `level` contain `text`: a listener logs such a line once it is
// bound, so datagrams sent after it are received.
inline bool wait_logged(const log::ScopedCapture& capture, log::Level level, std::string_view text,
                        std::size_t times = 1, std::chrono::milliseconds limit = 3s) {
    return nv::test::eventually(
        [&] {
            std::size_t n = 0;
            for (const auto& e : capture.events())
                if (e.level == level && e.message.find(text) != std::string::npos) ++n;
            return n >= times;
        },
        limit);
}

inline msg::EventType live_deck(double v) { return msg::NumericEvent{msg::kEventSelectLiveDeck, 0, v}; }

// A runtime on its own thread running one service body until it ends.
class ServiceRunner {
public:
    ServiceRunner() : work_(io_.get_executor()), thread_([this] { io_.run(); }) {}
    ~ServiceRunner() {
        stop.request_stop();
        work_.reset();
        io_.stop();
        thread_.join();
    }

    template <typename Body>
    void start(Body body) {
        boost::asio::co_spawn(io_, body(stop.get_token()), [this](std::exception_ptr e, async::ServiceResult r) {
            if (e) r = std::unexpected(std::string("exception"));
            result_.set_value(std::move(r));
        });
    }
    // Runs a coroutine on the runtime and waits for it.
    void run(boost::asio::awaitable<void> a) {
        std::promise<void> done;
        boost::asio::co_spawn(io_, std::move(a), [&](std::exception_ptr) { done.set_value(); });
        done.get_future().wait();
    }
    std::optional<async::ServiceResult> result(std::chrono::milliseconds timeout = 3s) {
        auto f = result_.get_future();
        if (f.wait_for(timeout) != std::future_status::ready) return std::nullopt;
        return f.get();
    }
    boost::asio::io_context& io() { return io_; }

    std::stop_source stop;

private:
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    std::promise<async::ServiceResult> result_;
    std::thread thread_;
};

inline sockaddr_in endpoint(const std::string& ip, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    return a;
}

class Udp {
public:
    explicit Udp(const std::string& bind_ip = "0.0.0.0", std::uint16_t port = 0, bool reuse = false)
        : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        if (reuse) setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        auto a = endpoint(bind_ip, port);
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Udp() { ::close(fd_); }
    bool bound() const { return bound_; }
    int fd() const { return fd_; }
    void multicast_from(const std::string& ip) const {
        in_addr a{};
        inet_pton(AF_INET, ip.c_str(), &a);
        setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_IF, &a, sizeof a);
    }
    bool send(const Bytes& b, const std::string& ip, std::uint16_t port) const {
        auto a = endpoint(ip, port);
        return ::sendto(fd_, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a) ==
               static_cast<ssize_t>(b.size());
    }
    // The next datagram within `timeout`.
    std::optional<Bytes> receive(std::chrono::milliseconds timeout) const {
        timeval tv{static_cast<time_t>(timeout.count() / 1000),
                   static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        Bytes buf(2048);
        const ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
        if (n < 0) return std::nullopt;
        buf.resize(static_cast<std::size_t>(n));
        return buf;
    }

private:
    int fd_;
    bool bound_ = false;
};

// tshark capturing in the background; `lines()` waits for it to end (packet count or duration)
// and returns its field output, one packet a line.
class Capture {
public:
    Capture(const std::string& interface, const std::string& filter, int count, const std::string& fields,
            int seconds = 8) {
        out_ = "/tmp/nv_capture_" + std::to_string(::getpid()) + ".txt";
        err_ = out_ + ".err";
        const std::string cmd = "tshark -l -n -i " + interface + " -f '" + filter + "' -c " + std::to_string(count) +
                                " -a duration:" + std::to_string(seconds) + " -T fields -E separator='|' " + fields +
                                " > " + out_ + " 2> " + err_;
        runner_ = std::thread([cmd] { (void)nv::test::run_command(cmd); });
        (void)nv::test::eventually([&] { return read(err_).find(nv::test::kTsharkCapturing) != std::string::npos; },
                                   5s);
    }
    ~Capture() {
        if (runner_.joinable()) runner_.join();
        std::remove(out_.c_str());
        std::remove(err_.c_str());
    }
    std::vector<std::string> lines() {
        if (runner_.joinable()) runner_.join();
        return split(read(out_));
    }
    // Waits until tshark has printed `n` packets (it flushes after each one).
    bool wait_for_lines(std::size_t n, std::chrono::milliseconds limit) const {
        return nv::test::eventually(
            [&] {
                const auto text = read(out_);
                const auto end = text.rfind('\n');  // complete lines only
                return end != std::string::npos && split(text.substr(0, end)).size() >= n;
            },
            limit);
    }

    // Waits until tshark has printed a packet line for which `match` holds.
    template <class Match>
    bool wait_for_line(Match match, std::chrono::milliseconds limit) const {
        return nv::test::eventually(
            [&] {
                const auto text = read(out_);
                const auto end = text.rfind('\n');  // complete lines only
                if (end == std::string::npos) return false;
                for (const auto& line : split(text.substr(0, end)))
                    if (match(line)) return true;
                return false;
            },
            limit);
    }

private:
    static std::string read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static std::vector<std::string> split(const std::string& text) {
        std::istringstream in(text);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) out.push_back(line);
        return out;
    }

    std::string out_, err_;
    std::thread runner_;
};

}  // namespace nv::showctl::test
