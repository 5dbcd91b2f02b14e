#pragma once
// Internal: the sends that keep time (ArtTimeCode and the rest of the Art-Net output, the YRP leader
// packet) and their sockets. They live on the timing runtime: every call runs on its executor, so
// nothing here is shared with the thread that serves the web viewers, the relay and the inputs.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "async/realtime_handoff.h"
#include "async/service_args.h"
#include "msg/network_command.h"
#include "net/services.h"

namespace nv::net {

// The services runtime's commands for these sends, to the timing runtime. One producer: the
// services thread's command dispatch.
using TimingCommands = async::RealtimeHandoff<msg::NetworkCommand>;
// Beside the scripts' own queue of that size, so a script sending in a loop meets that first.
inline constexpr std::size_t kTimingCommandCapacity = 1024;
// Taken per turn of the timing runtime: a script's burst of Art-Net sends (some microseconds
// each) never holds the frame-cadence timer by more than a fraction of a millisecond.
inline constexpr std::size_t kTimingCommandsPerTurn = 16;

class TimingOutputs {
public:
    // `send_socket` is bound on `ex`; `services` outlives this.
    TimingOutputs(boost::asio::any_io_executor ex, Services& services, async::UdpSocketRef send_socket);
    TimingOutputs(const TimingOutputs&) = delete;
    TimingOutputs& operator=(const TimingOutputs&) = delete;

    // The sends carry_out handles whole: the frame-cadence timer sends these straight out and hands
    // the rest to the command dispatch.
    static bool takes(const msg::NetworkCommand& c);

    // The Art-Net output commands and leader packets; a StartYrpListener sets up the leader socket.
    // Runs on the real-time network thread (the executor given at construction).
    boost::asio::awaitable<void> carry_out(msg::NetworkCommand c);

private:
    // Runs on the real-time network thread.
    void set_leader_socket(const msg::cmd::StartYrpListener& c);

    boost::asio::any_io_executor ex_;
    Services& services_;
    async::UdpSocketRef send_socket_;
    async::UdpSocketRef leader_socket_;
};

}  // namespace nv::net
