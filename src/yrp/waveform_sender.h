#pragma once
// Hands a cached waveform to a YRP participant that asked for it: the file wrapped in a
// `WaveformData` record, cut into 1200-byte chunks, one datagram every 8 ms. At most one
// transfer runs per (requester, key), and requesters outside the listen subnet get nothing.
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "msg/network_command.h"
#include "yrp/listener.h"
#include "yrp/service_types.h"
#include "yrp_wire/records_common.h"

namespace nv::yrp {

inline constexpr std::size_t kWaveformChunkSize = 1200;

std::size_t chunk_count(std::size_t payload_size);

// Datagram of chunk `index` of an encoded WaveformData payload.
std::expected<std::vector<std::uint8_t>, yrp_wire::DecodeError> waveform_chunk_datagram(
    const yrp_wire::Hash32& hash, std::span<const std::uint8_t> payload, std::uint32_t index);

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
                                                  UdpSocketRef socket, WaveformSenderContext context);

}  // namespace nv::yrp
