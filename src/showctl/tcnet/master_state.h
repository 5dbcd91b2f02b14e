#pragma once
// The TCNet master's behaviour without sockets: slaves, layer sources, routing and the two
// ticks. The socket runner feeds it datagrams and drives its ticks; it hands every packet to
// a send function together with the socket role that must carry it.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "async/polled_ring.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/seqlock.h"
#include "msg/clock_line.h"
#include "msg/tcnet_update.h"
#include "showctl/tcnet/packets.h"
#include "showctl/tcnet/ticker.h"

namespace nv::showctl::tcnet {

inline constexpr std::uint16_t kStatusPort = 60000;
inline constexpr std::uint16_t kTimePort = 60001;
inline constexpr std::uint16_t kDataPort = 60002;
inline constexpr std::uint16_t kUnicastOptInPort = 60009;
inline constexpr std::size_t kMaxSlaves = 32;
inline constexpr std::chrono::seconds kSlaveTimeout{5};
inline constexpr std::chrono::milliseconds kTimePeriod{20};
inline constexpr std::chrono::seconds kStatusPeriod{1};
inline constexpr std::uint32_t kDefaultRouting = 1837265;  // decks 1-4 on L1-L4, live deck on M

// Deck processing's updates to the master: one producer (the processing thread), drained on the
// network thread at each tick, so the two threads share no lock.
using TcnetFeed = async::PolledRing<msg::TcnetUpdate>;
// Updates the master takes per drain at most; the rest wait for the next tick.
inline constexpr std::size_t kUpdatesPerTurn = 64;

enum class TcnetSocketRole { Broadcast, Time, Data, UnicastOptIn };

struct TcnetSlave {
    std::chrono::steady_clock::time_point last_seen{};
    std::array<char, 8> node_name{};
    std::uint16_t listener_port = 0;
    std::uint32_t address = 0;  // IPv4, host order
};

// Shared values owned elsewhere; read afresh at every use, never written here.
struct TcnetShared {
    std::shared_ptr<const std::atomic<std::uint32_t>> routing;
    std::shared_ptr<const std::atomic<std::uint8_t>> live_deck;  // 0 none, 1-6
    // The live deck's playhead: the deck it names carries the line's position at each packet, not
    // its last reported one. Null: every deck carries its reported position.
    std::shared_ptr<const core::Seqlock<msg::ClockLine>> clock;
    // Timecode seconds at the live deck's position 0 (set-list start plus timecode offset); empty reads 0.
    std::function<double()> clock_origin;
};

using TcnetSend =
    std::function<void(TcnetSocketRole role, std::uint32_t address, std::uint16_t port, std::span<const std::uint8_t>)>;

// Applies one Time update to a deck source (stall detection, clamping, speed scaling).
void apply_time_update(TcnetSource& source, const msg::tcnet_update::Time& update);

// Mixer level 0.0-1.0 as a byte (clamped, truncated; NaN gives 0).
std::uint8_t mixer_level_byte(double level);

// The line's position at `now` as a deck position in ms: `origin` taken off, rounded to the
// microsecond first so that it truncates as the reported position does; 0 below zero.
std::uint32_t clock_position_ms(const msg::ClockLine& line, double origin, std::chrono::steady_clock::time_point now);

// Picks the sources of layers 1-7 from the routing word; `decks` are decks 1-6.
RoutedSources route_layers(std::uint32_t routing, std::uint8_t live_deck, const std::array<TcnetSource, 6>& decks,
                           const TcnetSource& empty);

// Every member runs on the real-time network thread.
class TcnetMasterState {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // Starts the node at clock.now(); both ticks are due at once.
    TcnetMasterState(const core::Clock& clock, std::uint32_t broadcast_address, std::shared_ptr<TcnetFeed> updates,
                     TcnetShared shared, TcnetSend send);

    void set_listener_port(std::uint16_t port) { node_.listener_port = port; }
    const TcnetNode& node() const { return node_; }

    // Runs every tick due at clock.now(); returns when the next one is due.
    TimePoint run_due_ticks();
    void second_tick();
    void time_tick();

    void on_discovery_datagram(std::span<const std::uint8_t> datagram, std::uint32_t from_address);
    void on_listener_datagram(std::span<const std::uint8_t> datagram, std::uint32_t from_address);

    const std::vector<TcnetSlave>& slaves() const { return slaves_; }
    const TcnetSource& deck_source(int deck) const { return decks_.at(static_cast<std::size_t>(deck - 1)); }
    const MixerLevels& mixer() const { return mixer_; }

private:
    void take_updates();
    void apply_update(msg::TcnetUpdate& item);
    // Also refreshes the live deck's view from the clock.
    RoutedSources route();
    void handle_opt_in(const SlaveOptIn& opt_in, std::uint32_t from_address);
    void add_slave(const std::array<char, 8>& name, std::uint16_t port, std::uint32_t address);
    TcnetSlave* find_slave(std::uint32_t address);
    void send_mixer_if_changed();
    void send(TcnetSocketRole role, std::uint32_t address, std::uint16_t port, std::span<const std::uint8_t> bytes) {
        send_(role, address, port, bytes);
    }
    std::uint16_t node_count() const { return static_cast<std::uint16_t>(slaves_.size() + 1); }

    const core::Clock& clock_;
    std::uint32_t broadcast_address_;
    std::shared_ptr<TcnetFeed> updates_;  // may be null: no updates
    TcnetShared shared_;
    TcnetSend send_;

    TcnetNode node_;
    std::array<TcnetSource, 6> decks_{};
    std::array<bool, 6> has_time_{};  // a Time update has arrived for the deck
    TcnetSource empty_{};
    TcnetSource live_view_{};  // the live deck with the clock's position
    MixerLevels mixer_{};
    bool mixer_changed_ = false;
    std::vector<TcnetSlave> slaves_;
    // Spoofed senders can come and go at will: both lines are limited.
    log::RateLimit discovered_lines_{std::chrono::seconds(10), 8};
    log::RateLimit table_full_lines_;
    Ticker second_ticker_{kStatusPeriod};
    Ticker time_ticker_{kTimePeriod};

    std::array<std::uint8_t, kOptInSize> opt_in_buf_{};
    std::array<std::uint8_t, kStatusSize> status_buf_{};
    std::array<std::uint8_t, kMetricsSize> metrics_buf_{};
    std::array<std::uint8_t, kMetadataSize> metadata_buf_{};
    std::array<std::uint8_t, kMixerSize> mixer_buf_{};
    std::array<std::uint8_t, kTimeSize> time_buf_{};
};

}  // namespace nv::showctl::tcnet
