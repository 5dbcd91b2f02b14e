#include "showctl/tcnet/master_state.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "core/log.h"
#include "core/saturate_cast.h"
#include "platform/interfaces.h"

namespace nv::showctl::tcnet {

namespace {

constexpr std::uint8_t kStallLimit = 10;

std::uint32_t seconds_to_ms(double seconds) { return core::saturate_cast<std::uint32_t>(seconds * 1000.0); }

}  // namespace

void apply_time_update(TcnetSource& s, const msg::tcnet_update::Time& u) {
    const std::uint32_t p = seconds_to_ms(u.position);
    std::uint8_t running = layer_state::kPlaying;
    if (p == s.last_position_ms) {
        if (s.stall_count < 255) ++s.stall_count;
        if (s.stall_count >= kStallLimit) running = layer_state::kPaused;
    } else {
        s.stall_count = 0;
    }
    s.last_position_ms = p;
    s.position_ms = p;
    s.length_ms = seconds_to_ms(u.length);
    s.bpm = u.bpm;
    s.speed = (std::isfinite(u.speed) && u.speed > 0.0)
                  ? core::saturate_cast<std::uint32_t>(std::round(u.speed * 32768.0))
                  : 32768;
    s.beat_marker = u.beat;
    s.layer_state = u.bpm > 0.0 ? running : layer_state::kIdle;
}

std::uint32_t clock_position_ms(const msg::ClockLine& line, double origin, std::chrono::steady_clock::time_point now) {
    const double seconds = msg::position_at(line, msg::steady_ns(now)) - origin;
    const auto micros = core::saturate_cast<std::int64_t>(std::round(seconds * 1e6));
    return core::saturate_cast<std::uint32_t>(std::max<std::int64_t>(micros, 0) / 1000);
}

std::uint8_t mixer_level_byte(double level) {
    return core::saturate_cast<std::uint8_t>(std::clamp(level, 0.0, 1.0) * 255.0);
}

RoutedSources route_layers(std::uint32_t routing, std::uint8_t live_deck, const std::array<TcnetSource, 6>& decks,
                           const TcnetSource& empty) {
    RoutedSources out{};
    for (int layer = 0; layer < kRoutedLayers; ++layer) {
        unsigned field = (routing >> (3 * layer)) & 7u;
        if (field == 7) field = (live_deck >= 1 && live_deck <= 6) ? live_deck : 0;
        out[layer] = field == 0 ? &empty : &decks[field - 1];
    }
    return out;
}

TcnetMasterState::TcnetMasterState(const core::Clock& clock, std::uint32_t broadcast_address,
                                   std::shared_ptr<TcnetFeed> updates, TcnetShared shared, TcnetSend send)
    : clock_(clock),
      broadcast_address_(broadcast_address),
      updates_(std::move(updates)),
      shared_(std::move(shared)),
      send_(std::move(send)) {
    const auto now = clock_.now();
    node_.start_instant = now;
    second_ticker_.start(now);
    time_ticker_.start(now);
}

TcnetMasterState::TimePoint TcnetMasterState::run_due_ticks() {
    const auto now = clock_.now();
    if (second_ticker_.due(now)) {
        second_tick();
        second_ticker_.fired(now);
    }
    if (time_ticker_.due(now)) {
        time_tick();
        time_ticker_.fired(now);
    }
    return std::min(second_ticker_.next(), time_ticker_.next());
}

// Runs on the real-time network thread: a bounded share of what waits, the rest at the next tick.
void TcnetMasterState::take_updates() {
    if (updates_) updates_->drain([this](msg::TcnetUpdate item) { apply_update(item); }, kUpdatesPerTurn);
}

// Runs on the real-time network thread.
void TcnetMasterState::apply_update(msg::TcnetUpdate& item) {
    std::visit(
        [&](auto& u) {
            using T = std::decay_t<decltype(u)>;
            if constexpr (std::is_same_v<T, msg::tcnet_update::Mixer>) {
                MixerLevels next = mixer_;
                for (std::size_t c = 0; c < 4; ++c) next.channels[c] = mixer_level_byte(u.channels[c]);
                next.crossfader = mixer_level_byte(u.crossfader);
                if (next.channels != mixer_.channels || next.crossfader != mixer_.crossfader) {
                    mixer_ = next;
                    mixer_changed_ = true;
                }
            } else {
                if (u.deck < 1 || u.deck > 6) return;
                TcnetSource& s = decks_[u.deck - 1];
                if constexpr (std::is_same_v<T, msg::tcnet_update::Track>) {
                    s.artist = std::move(u.artist);
                    s.title = std::move(u.title);
                } else {
                    apply_time_update(s, u);
                    has_time_[u.deck - 1] = true;
                }
            }
        },
        item);
}

RoutedSources TcnetMasterState::route() {
    const std::uint32_t routing = shared_.routing ? shared_.routing->load() : kDefaultRouting;
    const std::uint8_t live = shared_.live_deck ? shared_.live_deck->load() : 0;
    RoutedSources sources = route_layers(routing, live, decks_, empty_);
    if (!shared_.clock) return sources;
    // Updates arrive a few times a second; between them the clock keeps the live deck moving.
    const msg::ClockLine line = shared_.clock->load();
    if (line.live_deck < 1 || line.live_deck > decks_.size() || !has_time_[line.live_deck - 1]) return sources;
    const TcnetSource* deck = &decks_[line.live_deck - 1];
    if (std::find(sources.begin(), sources.end(), deck) == sources.end()) return sources;
    live_view_ = *deck;
    live_view_.position_ms = clock_position_ms(line, shared_.clock_origin ? shared_.clock_origin() : 0.0, clock_.now());
    std::replace(sources.begin(), sources.end(), deck, static_cast<const TcnetSource*>(&live_view_));
    return sources;
}

void TcnetMasterState::second_tick() {
    take_updates();

    const auto now = clock_.now();
    std::erase_if(slaves_, [&](const TcnetSlave& s) { return now - s.last_seen >= kSlaveTimeout; });
    const std::uint16_t count = node_count();

    build_opt_in(node_, clock_, count, opt_in_buf_);
    send(TcnetSocketRole::Broadcast, broadcast_address_, kStatusPort, opt_in_buf_);
    for (const TcnetSlave& slave : slaves_) {
        build_opt_in(node_, clock_, count, opt_in_buf_);
        send(TcnetSocketRole::UnicastOptIn, slave.address, slave.listener_port, opt_in_buf_);
    }

    take_updates();
    const RoutedSources sources = route();
    build_status(node_, clock_, count, sources, status_buf_);
    send(TcnetSocketRole::Broadcast, broadcast_address_, kStatusPort, status_buf_);

    for (int n = 0; n < kRoutedLayers; ++n) {
        const TcnetSource& source = *sources[n];
        if (!source.active()) continue;
        const auto layer = static_cast<std::uint8_t>(n + 1);
        build_metadata(node_, clock_, layer, source, metadata_buf_);
        build_metrics(node_, clock_, layer, source, metrics_buf_);
        for (const TcnetSlave& slave : slaves_) {
            send(TcnetSocketRole::Data, slave.address, slave.listener_port, metadata_buf_);
            send(TcnetSocketRole::Data, slave.address, slave.listener_port, metrics_buf_);
        }
        build_status(node_, clock_, count, sources, status_buf_);
        send(TcnetSocketRole::Broadcast, broadcast_address_, kStatusPort, status_buf_);
    }

    send_mixer_if_changed();
}

void TcnetMasterState::time_tick() {
    take_updates();
    build_time(node_, clock_, route(), time_buf_);
    send(TcnetSocketRole::Time, broadcast_address_, kTimePort, time_buf_);
    send_mixer_if_changed();
}

void TcnetMasterState::send_mixer_if_changed() {
    if (!mixer_changed_) return;
    build_mixer(node_, clock_, mixer_, mixer_buf_);
    for (const TcnetSlave& slave : slaves_) send(TcnetSocketRole::Data, slave.address, slave.listener_port, mixer_buf_);
    mixer_changed_ = false;
}

TcnetSlave* TcnetMasterState::find_slave(std::uint32_t address) {
    auto it = std::find_if(slaves_.begin(), slaves_.end(), [&](const TcnetSlave& s) { return s.address == address; });
    return it == slaves_.end() ? nullptr : &*it;
}

void TcnetMasterState::add_slave(const std::array<char, 8>& name, std::uint16_t port, std::uint32_t address) {
    // Outside senders must not grow the table (and our per-slave traffic) without bound.
    if (slaves_.size() >= kMaxSlaves) {
        if (auto held = table_full_lines_.admit(clock_.now()))
            log::warn(log::kSentryIgnore, "TCNet: slave table full ({} slaves), ignoring {}:{}{}", kMaxSlaves,
                      platform::ipv4_to_text(address), port, log::held_note(*held));
        return;
    }
    slaves_.push_back(TcnetSlave{clock_.now(), name, port, address});
}

void TcnetMasterState::handle_opt_in(const SlaveOptIn& opt_in, std::uint32_t from_address) {
    if (TcnetSlave* known = find_slave(from_address)) {
        known->listener_port = opt_in.listener_port;
        known->last_seen = clock_.now();
        return;
    }
    if (slaves_.size() < kMaxSlaves)
        if (auto held = discovered_lines_.admit(clock_.now()))
            log::info(log::kApp, "TCNet: discovered slave at {}:{}{}", platform::ipv4_to_text(from_address),
                      opt_in.listener_port, log::held_note(*held));
    add_slave(opt_in.node_name, opt_in.listener_port, from_address);
}

void TcnetMasterState::on_discovery_datagram(std::span<const std::uint8_t> datagram, std::uint32_t from_address) {
    const ReceivedPacket packet = read_packet(datagram);
    if (auto* opt_in = std::get_if<SlaveOptIn>(&packet)) handle_opt_in(*opt_in, from_address);
}

void TcnetMasterState::on_listener_datagram(std::span<const std::uint8_t> datagram, std::uint32_t from_address) {
    const ReceivedPacket packet = read_packet(datagram);
    if (auto* opt_in = std::get_if<SlaveOptIn>(&packet)) {
        handle_opt_in(*opt_in, from_address);
    } else if (auto* app = std::get_if<SlaveApplicationMessage>(&packet)) {
        if (TcnetSlave* known = find_slave(from_address))
            known->last_seen = clock_.now();
        else if (app->listener_port != 0)
            add_slave(app->node_name, app->listener_port, from_address);
    } else if (auto* request = std::get_if<SlaveRequest>(&packet)) {
        const TcnetSlave* slave = find_slave(from_address);
        if (!slave || request->layer < 1 || request->layer > kLayerCount) return;
        if (request->data_type != data_type::kMetrics && request->data_type != data_type::kMetadata) return;
        const RoutedSources sources = route();
        const TcnetSource& source = request->layer == kLayerCount ? empty_ : *sources[request->layer - 1];
        if (request->data_type == data_type::kMetrics) {
            build_metrics(node_, clock_, request->layer, source, metrics_buf_);
            send(TcnetSocketRole::Data, slave->address, slave->listener_port, metrics_buf_);
        } else {
            build_metadata(node_, clock_, request->layer, source, metadata_buf_);
            send(TcnetSocketRole::Data, slave->address, slave->listener_port, metadata_buf_);
        }
    }
}

}  // namespace nv::showctl::tcnet
