#pragma once
// The network thread: one Asio runtime on one thread, fed by the NetworkCommand channel.
// Commands are handled strictly one at a time in arrival order; a handler that waits (for a
// task's end) holds up the next command but not the running services.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "net/network_handle.h"
#include "net/services.h"

namespace nv::net {

struct NetworkOptions {
    // Where the send socket binds (port 0). Tests point it at an address this host lacks.
    std::string send_bind_address = "0.0.0.0";
    // The waveform cache folder; the default is the one inside the configuration directory.
    std::function<std::optional<std::filesystem::path>()> cache_dir;
    std::size_t blocking_threads = 2;
    // The room code loaded at start-up (without regeneration).
    std::string room_code;
    // Handed to the TCNet master at every start (async::TcnetArgs::clock and clock_origin).
    async::LiveClockRef live_clock;
    std::function<double()> live_clock_origin;
};

// Body of the network thread: runs the runtime until the command loop has ended, then drops
// it, which cancels every task still on it.
void network_thread_entry(core::Receiver<msg::NetworkCommand> commands, std::shared_ptr<NetworkShared> shared,
                          Services services, NetworkOptions options);

// Creates the command channel and the shared cells, starts the thread and returns the handle.
// Services left empty get their stand-ins.
NetworkHandle start_network_thread(Services services, NetworkOptions options = {});

}  // namespace nv::net
