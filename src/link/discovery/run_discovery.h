#pragma once
// The discovery start-up task: the measurement stand-in, the receive loops and the interface
// scan, the peer gateway, then the ALIVE broadcasts until it is cancelled.
#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <memory>

#include "link/discovery/messenger.h"
#include "link/io_context.h"

namespace nv::link {

inline constexpr std::string_view kMeasurementLog = "tempo_sync::link::measurement";

// Stands in for the measurement service's responder: reads and drops what reaches its socket.
boost::asio::awaitable<void> ping_responder(std::shared_ptr<boost::asio::ip::udp::socket> socket);

// `shutdown_signal` is given when the task ends (also when it is cancelled).
boost::asio::awaitable<void> run_discovery(Runtime runtime, std::shared_ptr<Messenger> messenger,
                                           async::AsyncReceiver<GatewayMessage> gateway_messages,
                                           std::shared_ptr<Notify> shutdown_signal, EnableReceiver gateway_rx,
                                           std::shared_ptr<std::atomic<std::uint64_t>> gateway_ack);

}  // namespace nv::link
