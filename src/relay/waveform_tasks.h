#pragma once
// The waveform scan (which waveform each deck shows; announces the confirmed ones) and the
// upload task of each relay path (puts the listed waveforms on the relay, one at a time over
// all paths, and confirms each accepted one back to the scan).
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "async/channel.h"
#include "async/service_args.h"
#include "relay/path_table.h"
#include "relay/quic_connection.h"

namespace nv::relay {

// The last waveform announce datagram, sent again to each new path.
struct AnnounceHolder {
    std::mutex mutex;
    std::optional<std::vector<std::uint8_t>> datagram;
};

struct UploadList {
    std::vector<std::shared_ptr<const async::WaveformUpload>> waveforms;
    std::uint64_t generation = 0;
};
using UploadListCell = async::LatestCell<UploadList>;
// (md5 hex, revision) of a waveform the relay has.
using Confirmation = std::pair<std::string, std::string>;

struct ScanTimings {
    std::chrono::steady_clock::duration scan = std::chrono::seconds(1);
    std::chrono::steady_clock::duration repeat = std::chrono::seconds(30);
    std::chrono::steady_clock::duration reupload = std::chrono::seconds(600);
    std::function<std::chrono::system_clock::time_point()> wall_now;  // empty: the system clock
};

// The UTC date after `now`'s, at 00:00:30 to 00:01:30.
std::chrono::system_clock::time_point next_utc_midnight(std::chrono::system_clock::time_point now);

boost::asio::awaitable<void> ambrel_waveform_scan(std::shared_ptr<async::TitlesCell> titles, std::stop_token stop,
                                                  std::shared_ptr<PathTable> table,
                                                  std::shared_ptr<UploadListCell> uploads,
                                                  async::AsyncReceiver<Confirmation> confirmations,
                                                  std::shared_ptr<AnnounceHolder> announce,
                                                  async::WaveformChecker check, ScanTimings timings = {});

struct UploadTimings {
    std::chrono::steady_clock::duration first_answer = std::chrono::milliseconds(500);
    std::chrono::steady_clock::duration chunk_gap = std::chrono::milliseconds(25);
    std::chrono::steady_clock::duration chunk_limit = std::chrono::seconds(20);
    std::chrono::steady_clock::duration stopped_answer = std::chrono::seconds(1);  // after a failed write
    std::chrono::steady_clock::duration final_answer = std::chrono::seconds(10);
    std::chrono::steady_clock::duration pause = std::chrono::seconds(600);
    std::chrono::steady_clock::duration hold_step = std::chrono::milliseconds(100);
    std::chrono::steady_clock::duration hold_limit = std::chrono::seconds(30);
};

boost::asio::awaitable<void> ambrel_waveform_upload(ConnectionRef connection, std::shared_ptr<UploadListCell> uploads,
                                                    core::Sender<Confirmation> confirmations,
                                                    UploadTimings timings = {});

}  // namespace nv::relay
