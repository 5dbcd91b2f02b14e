#pragma once
// What the rest of the program keeps of the network thread: the command sender, the
// running flags and shared values, the fixed stop channels, the room code and the thread.
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/channel.h"
#include "msg/network_command.h"
#include "net/async_channel.h"

namespace nv::net {

inline constexpr std::uint32_t kDefaultTcnetRouting = 1837265;  // 0x1C08D1

// The cells shared between the network thread and everyone else. Flags are written by the
// network thread (and a listener clears its own as it ends); anyone may read them.
struct NetworkShared {
    std::atomic<bool> yrp_listener_running{false};
    std::atomic<bool> osc_active{false};  // the OSC listener's running flag
    std::atomic<bool> artnet_listener_running{false};
    std::atomic<bool> sacn_listener_running{false};
    std::atomic<bool> web_server_running{false};
    std::atomic<bool> relay_client_running{false};
    std::atomic<bool> tcnet_running{false};
    std::atomic<std::uint32_t> tcnet_routing{kDefaultTcnetRouting};
    std::atomic<std::uint8_t> live_deck{0};

    // Both ends kept for the thread's life: a value sent while no task listens stays queued.
    AsyncChannelPair<Unit> web_server_stop = make_async_channel<Unit>();
    AsyncChannelPair<Unit> relay_stop = make_async_channel<Unit>();
    AsyncChannelPair<Unit> tcnet_stop = make_async_channel<Unit>();

    std::string room_code() const {
        std::lock_guard lock(room_code_mutex_);
        return room_code_;
    }
    void set_room_code(std::string code) {
        std::lock_guard lock(room_code_mutex_);
        room_code_ = std::move(code);
    }

private:
    mutable std::mutex room_code_mutex_;
    std::string room_code_;
};

// Joins the network thread when the last handle goes (after its command sender is gone).
class NetworkThread {
public:
    explicit NetworkThread(std::thread t) : thread_(std::move(t)) {}
    ~NetworkThread() { join(); }
    NetworkThread(const NetworkThread&) = delete;
    NetworkThread& operator=(const NetworkThread&) = delete;
    void join() {
        if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    }

private:
    std::thread thread_;
};

struct NetworkHandle {
    std::shared_ptr<NetworkThread> thread;  // first, so it is released last
    std::shared_ptr<NetworkShared> shared;
    core::Sender<msg::NetworkCommand> commands;
};

// Each returns the command back when the network thread has ended.
std::expected<void, msg::NetworkCommand> send_udp_value_packet(core::Sender<msg::NetworkCommand>& sender,
                                                               std::string host, std::uint16_t port,
                                                               std::uint8_t value);
std::expected<void, msg::NetworkCommand> send_publish_chat(core::Sender<msg::NetworkCommand>& sender,
                                                           std::vector<std::uint8_t> envelope);
std::expected<void, msg::NetworkCommand> start_ambrel(NetworkHandle& handle);

}  // namespace nv::net
