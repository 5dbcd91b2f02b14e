#pragma once
// Drives a real network thread with commands; fake services record what they were asked
// and how many copies of each run at once.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "net/network_thread.h"

namespace nv::net::test {

using namespace std::chrono_literals;

class Recorder {
public:
    void add(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
        cv_.notify_all();
    }
    void started(const std::string& name) {
        std::lock_guard lock(mutex_);
        events_.push_back("start " + name);
        auto& n = running_[name];
        ++n;
        max_running_[name] = std::max(max_running_[name], n);
        cv_.notify_all();
    }
    void ended(const std::string& name) {
        std::lock_guard lock(mutex_);
        --running_[name];
        cv_.notify_all();
    }
    int running(const std::string& name) {
        std::lock_guard lock(mutex_);
        return running_[name];
    }
    int max_running(const std::string& name) {
        std::lock_guard lock(mutex_);
        return max_running_[name];
    }
    std::vector<std::string> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::size_t count(const std::string& event) {
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(std::count(events_.begin(), events_.end(), event));
    }
    bool wait_for(const std::function<bool()>& ready, std::chrono::milliseconds timeout = 5s) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, timeout, [&] {
            lock.unlock();
            bool ok = ready();
            lock.lock();
            return ok;
        });
    }
    void notify() { cv_.notify_all(); }

    // What the fake web server and relay client were handed.
    std::mutex mutex;
    async::AsyncReceiver<msg::WebEvent> web_events;
    async::AsyncReceiver<msg::WebEvent> relay_events;
    std::shared_ptr<async::TitlesCell> deck_titles;
    std::shared_ptr<async::LevelsCell> on_air_levels;
    async::SharedByte webviewer_mode;
    std::string room_code;

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> events_;
    std::map<std::string, int> running_;
    std::map<std::string, int> max_running_;
};

Services recording_services(std::shared_ptr<Recorder> r);

class Harness {
public:
    using Customize = std::function<void(Services&, const std::shared_ptr<Recorder>&)>;
    explicit Harness(NetworkOptions options = {}, const Customize& customize = {});
    ~Harness();

    void send(msg::NetworkCommand c) { ASSERT_TRUE(handle.commands.send(std::move(c))); }
    // Returns once every command sent before it has been handled.
    void flush();
    void join() { handle.thread->join(); }
    std::vector<msg::WebEvent> take_web_events();
    std::vector<msg::WebEvent> take_relay_events();

    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    NetworkHandle handle;

private:
    int flushes_ = 0;
    std::shared_ptr<std::atomic<int>> timing_flushes_ = std::make_shared<std::atomic<int>>(0);
};

// A plain blocking UDP socket on 127.0.0.1 (or another IPv4 or IPv6 address) for what goes out.
class UdpSink {
public:
    explicit UdpSink(const char* address = "127.0.0.1");
    ~UdpSink() { ::close(fd_); }
    std::uint16_t port() const { return port_; }
    // Empty when nothing arrives within the timeout.
    std::vector<std::uint8_t> receive(std::chrono::milliseconds timeout = 2s);

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace nv::net::test
