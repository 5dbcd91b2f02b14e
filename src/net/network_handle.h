#pragma once
// What the rest of the program keeps of the network thread: the command sender, the
// running flags and shared values, the room code and the thread.
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string>

#include "core/channel.h"
#include "core/worker.h"
#include "msg/network_command.h"
#include "net/service_faults.h"
#include "settings/settings.h"

namespace nv::net {

// The cells shared between the network thread and everyone else. Flags are written by the
// network thread (and a listener clears its own as it ends); anyone may read them.
struct NetworkShared {
    std::atomic<bool> yrp_listener_running{false};
    std::atomic<bool> osc_active{false};  // the OSC listener's running flag
    // OSC as last applied: on from StartOscListener to StopOscListener. Output sends while it is on,
    // whether or not the listener could bind.
    std::atomic<bool> osc_output_on{false};
    std::atomic<bool> artnet_listener_running{false};
    std::atomic<bool> sacn_listener_running{false};
    std::atomic<bool> web_server_running{false};
    std::atomic<bool> relay_client_running{false};
    std::atomic<bool> tcnet_running{false};
    std::atomic<std::uint32_t> tcnet_routing{settings::kDefaultTcnetRouting};
    std::atomic<std::uint8_t> live_deck{0};
    ServiceFaults faults;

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

// The "net-services" thread (which owns the timing thread), joined when the last handle goes. It
// ends once every command sender is gone, so the handles' senders go first.
class NetworkThread {
public:
    explicit NetworkThread(core::Worker worker) : worker_(std::move(worker)) {}
    NetworkThread(const NetworkThread&) = delete;
    NetworkThread& operator=(const NetworkThread&) = delete;
    // Waits for the end; call only after the command senders are gone.
    void join() { worker_.join(); }

private:
    core::Worker worker_;
};

// What the scripts' sends may queue ahead of the network thread: a script that sends in a loop
// meets a full queue here instead of taking the memory.
inline constexpr std::size_t kScriptCommandQueue = 1024;

struct NetworkHandle {
    std::shared_ptr<NetworkThread> thread;  // first, so it is released last
    std::shared_ptr<NetworkShared> shared;
    core::Sender<msg::NetworkCommand> commands;
    // The scripts' sends, bounded by kScriptCommandQueue.
    core::Sender<msg::NetworkCommand> script_commands;
};

// Each returns the command back when the network thread has ended.
std::expected<void, msg::NetworkCommand> send_udp_value_packet(core::Sender<msg::NetworkCommand>& sender,
                                                               std::string host, std::uint16_t port,
                                                               std::uint8_t value);
std::expected<void, msg::NetworkCommand> send_publish_chat(core::Sender<msg::NetworkCommand>& sender,
                                                           std::vector<std::uint8_t> envelope);
std::expected<void, msg::NetworkCommand> start_ambrel(NetworkHandle& handle);

}  // namespace nv::net
