#pragma once
// Hands a cached waveform to a YRP participant that asked for it: the file wrapped in a
// `WaveformData` record, cut into 1200-byte chunks, one datagram every 8 ms. At most one
// transfer runs per (requester, key), and requesters outside the listen subnet get nothing.
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "async/service_args.h"
#include "msg/network_command.h"
#include "yrp/listener.h"

namespace nv::yrp {

// The transfers running now, by (requester text, key).
class TransfersInFlight {
public:
    bool begin(const std::string& host, const std::string& key);
    void end(const std::string& host, const std::string& key);

private:
    std::mutex mutex_;
    std::set<std::pair<std::string, std::string>> running_;
};

struct WaveformSenderContext {
    std::shared_ptr<TransfersInFlight> in_flight = std::make_shared<TransfersInFlight>();
    std::shared_ptr<ListenSubnet> subnet;
    std::chrono::steady_clock::duration gap = std::chrono::milliseconds(8);
};

boost::asio::awaitable<void> send_waveform_packet(msg::cmd::SendWaveformData args, std::vector<std::uint8_t> data,
                                                  async::UdpSocketRef socket, WaveformSenderContext context);

}  // namespace nv::yrp
