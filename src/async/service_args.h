#pragma once
// What the network thread hands the services it starts and what they hand back: the arguments
// of each start, the shape of a service body and the cells both sides share. The network
// runtime and the services both see these; neither sees the other. Types that belong to other
// modules (the deck-event item, the event bus, the TCNet update item) never appear here: a
// service that needs them captures its own sender or receiver when it is registered.
#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "async/channel.h"
#include "async/latest_cell.h"
#include "async/waveform_files.h"
#include "core/seqlock.h"
#include "msg/clock_line.h"
#include "msg/web_event.h"

namespace nv::async {

using ServiceResult = std::expected<void, std::string>;
using SharedByte = std::shared_ptr<std::atomic<std::uint8_t>>;
using UdpSocketRef = std::shared_ptr<boost::asio::ip::udp::socket>;
using LevelsCell = LatestCell<std::optional<std::vector<std::uint8_t>>>;
using TitlesCell = LatestCell<std::vector<std::string>>;

using LiveClockRef = std::shared_ptr<const core::Seqlock<msg::ClockLine>>;

struct TcnetArgs {
    std::string bind_address;
    std::shared_ptr<std::atomic<std::uint32_t>> routing;
    SharedByte live_deck;
    // The live deck's playhead; null: every layer carries its deck's last reported position.
    LiveClockRef clock;
    // Timecode seconds at the live deck's position 0 (set-list start plus timecode offset); empty reads 0.
    std::function<double()> clock_origin;
};
struct WebServerArgs {
    std::uint16_t port = 0;
    SharedByte webviewer_mode;
    AsyncReceiver<msg::WebEvent> events;
    core::Sender<msg::WebEvent> event_sender;
    // Tells why the server cannot serve (no TLS identity, the port taken) while its task lives on.
    std::function<void(std::string cause)> report_fault;
};
// Runs check_deck_waveform_files as one job on the runtime's blocking pool.
using WaveformChecker = std::function<boost::asio::awaitable<WaveformCheckResult>(
    std::vector<std::string> deck_texts, std::vector<DeckWaveformEntry> previous, std::uint64_t revision)>;

struct RelayArgs {
    std::string room_code;
    SharedByte ambrel_mode;
    SharedByte ambrel_role;
    std::shared_ptr<LevelsCell> on_air_levels;
    std::shared_ptr<TitlesCell> deck_titles;
    AsyncReceiver<msg::WebEvent> events;
    core::Sender<msg::WebEvent> event_sender;
    WaveformChecker check_waveforms;
};
// Four named text fields, in this order: name, email, subject, message.
struct FeedbackRecord {
    std::string name, email, subject, message;
};

// The running Link peer.
class LinkPeer {
public:
    virtual ~LinkPeer() = default;
    virtual boost::asio::awaitable<void> disable() = 0;
    // Sets the tempo and forces the beat at the current Link time, then commits.
    virtual void set_tempo(double beat, double bpm) = 0;
};

template <typename Args>
using ServiceBody = std::function<boost::asio::awaitable<ServiceResult>(Args, std::stop_token)>;
using Job = std::function<boost::asio::awaitable<void>()>;

}  // namespace nv::async
