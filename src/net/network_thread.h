#pragma once
// The network runtimes, each one Asio io_context on one thread. The services runtime ("net-services",
// ordinary class) is fed by the NetworkCommand channel and runs what outside input can keep busy: the
// web server, the relay client, the OSC, Art-Net and sACN listeners, feedback, Link and the UDP, OSC
// and waveform sends. The timing runtime ("network", real-time class) runs only the timing sends:
// the frame-cadence timer with ArtTimeCode and the leader packet, the rest of the Art-Net output,
// the TCNet master and the YRP listener whose arrivals anchor the live clock.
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

// Body of the services thread: starts the timing runtime's thread, runs the services runtime until
// the command loop has ended, stops the timing thread and drops both runtimes, which cancels every
// task still on them.
// `script_commands`: the scripts' sends, dispatched beside the commands.
void network_thread_entry(core::Receiver<msg::NetworkCommand> commands,
                          core::Receiver<msg::NetworkCommand> script_commands, std::shared_ptr<NetworkShared> shared,
                          Services services, NetworkOptions options);

// Creates the command channel and the shared cells, starts the thread and returns the handle.
// Services left empty get their stand-ins.
NetworkHandle start_network_thread(Services services, NetworkOptions options = {});

}  // namespace nv::net
