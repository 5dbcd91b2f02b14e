#include "yrp/listener_core.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/log.h"
#include "platform/interfaces.h"
#include "yrp_wire/records_data_packet.h"
#include "yrp_wire/records_deck_event.h"
#include "yrp_wire/records_state.h"

namespace nv::yrp {

namespace {

bool is_loopback(std::uint32_t ip) { return (ip >> 24) == 127; }

msg::yrp_event::Time time_event(const yrp_wire::YrpTimePacket& p) {
    msg::yrp_event::Time t;
    t.position = p.position;
    t.position2 = p.position2;
    t.pitch = p.pitch;
    t.normalized_position = p.normalized_position;
    t.bpm = p.bpm;
    t.length = p.length;
    t.eq_low = p.eq_low;
    t.eq_mid = p.eq_mid;
    t.eq_high = p.eq_high;
    t.player = p.deck;
    t.beat = p.beat;
    t.ord = p.ord;
    return t;
}

msg::yrp_event::Mixer mixer_event(const yrp_wire::YrpControlPacket& p) {
    return msg::yrp_event::Mixer{p.upfader_a, p.upfader_b,  p.upfader_c,     p.upfader_d, p.upfader_e,
                                 p.upfader_f, p.crossfader, p.serato_active, p.app_state};
}

}  // namespace

MetadataCoalescing::Offered MetadataCoalescing::offer(msg::YrpEvent event, std::uint8_t player,
                                                     std::span<const std::uint8_t> datagram, bool resend,
                                                     TimePoint now) {
    Entry* entry = nullptr;
    for (auto& e : entries_)
        if (e.source == event.source_id && e.player == player) entry = &e;
    if (!entry) {
        if (entries_.size() < kKeys) {
            entries_.push_back(Entry{event.source_id, player, now, std::nullopt, now, {}, false});
            return {std::move(event)};
        }
        // Full: the player handed on longest ago, with nothing waiting and its interval over,
        // makes room; its datagram's room is kept.
        for (auto& e : entries_)
            if (!e.waiting && now - e.handed_on >= kInterval && (!entry || e.handed_on < entry->handed_on)) entry = &e;
        if (!entry) return {std::nullopt, true};
        entry->source = event.source_id;
        entry->player = player;
        entry->handed_on = now;
        return {std::move(event)};
    }
    if (!entry->waiting && now - entry->handed_on >= kInterval) {
        entry->handed_on = now;
        return {std::move(event)};
    }
    entry->waiting = std::move(event);
    entry->arrived = now;
    entry->datagram.assign(datagram.begin(), datagram.end());
    entry->resend = resend;
    return {};
}

bool MetadataCoalescing::repeat(std::uint32_t source, std::span<const std::uint8_t> datagram, TimePoint now) {
    for (auto& e : entries_) {
        if (e.source != source || !e.waiting || !std::ranges::equal(e.datagram, datagram)) continue;
        e.arrived = now;
        return true;
    }
    return false;
}

MulticastMode multicast_mode_from_byte(std::uint8_t mode) {
    if (mode == 1) return MulticastMode::Listen;
    if (mode == 2) return MulticastMode::Broadcast;
    return MulticastMode::Off;
}

DatagramOutcome ListenerCore::handle(std::span<const std::uint8_t> datagram, const SenderAddress& from,
                                     std::chrono::steady_clock::time_point now) {
    DatagramOutcome out;
    const bool own = own_.contains(from.ip);
    if (!filter_.inside(from.ip)) {
        // From outside the listen subnet only chat is taken, and nothing is forwarded or announced.
        if (!datagram.empty() && datagram[0] == static_cast<std::uint8_t>(yrp_wire::YrpPacketKind::DataPacket)) {
            auto packet = yrp_wire::YrpDataPacket::deserialize(datagram.subspan(1));
            if (packet && packet->type == "chat")
                out.events.push_back(msg::YrpEvent{from.ip, msg::yrp_event::Chat{std::move(packet->data)}});
        }
        return out;
    }
    if (!own && !seen_.contains(from.ip) && seen_.size() < kMaxSeenSenders) {
        seen_.insert(from.ip);
        out.events.push_back(msg::YrpEvent{from.ip, msg::yrp_event::SourceSeen{platform::ipv4_to_text(from.ip)}});
    }
    // Own addresses are never forwarded: with the group looped back, that would feed on itself.
    // Nor is what no reader takes: the group hears nothing from us that we could not read.
    const bool forwarding = mode_ == MulticastMode::Broadcast && !is_loopback(from.ip) && !own;
    out.forward = dispatch(datagram, from, now, forwarding, out) == Read::Record && forwarding;
    return out;
}

ListenerCore::Read ListenerCore::dispatch(std::span<const std::uint8_t> datagram, const SenderAddress& from,
                                          std::chrono::steady_clock::time_point now, bool forwarding,
                                          DatagramOutcome& out) {
    auto d = yrp_wire::recognise_datagram(datagram);
    if (!d) return Read::NotARecord;
    const std::uint32_t source = from.ip;
    switch (d->kind) {
        case yrp_wire::YrpPacketKind::Control:
            if (auto p = yrp_wire::YrpControlPacket::deserialize(d->body)) {
                out.events.push_back(msg::YrpEvent{source, mixer_event(*p)});
                return Read::Record;
            }
            return Read::NotARecord;
        case yrp_wire::YrpPacketKind::Time:
            if (auto p = yrp_wire::YrpTimePacket::deserialize(d->body)) {
                if (ordering_.accept(*p, d->body, from, now))
                    out.events.push_back(msg::YrpEvent{source, time_event(*p)});
                return Read::Record;
            }
            return Read::NotARecord;
        case yrp_wire::YrpPacketKind::Metadata:
            if (metadata_.repeat(source, datagram, now)) return Read::Held;
            if (auto p = yrp_wire::YrpMetadataPacket::deserialize(d->body)) {
                const auto player = p->deck;
                auto offered = metadata_.offer(
                    msg::YrpEvent{source, msg::yrp_event::Metadata{p->deck, std::move(p->title), std::move(p->artist),
                                                                   std::move(p->album), std::move(p->file_path)}},
                    player, datagram, forwarding, now);
                if (offered.refused)
                    if (auto held = metadata_refused_.admit(now))
                        log::warn(log::kNetworking,
                                  "YRP track metadata from {} dropped: titles of more than {} players within {} ms{}",
                                  platform::ipv4_to_text(source), MetadataCoalescing::kKeys,
                                  MetadataCoalescing::kInterval.count(), log::held_note(*held));
                if (!offered.now) return Read::Held;
                out.events.push_back(std::move(*offered.now));
                return Read::Record;
            }
            return Read::NotARecord;
        case yrp_wire::YrpPacketKind::PlayerNumber:
            out.events.push_back(msg::YrpEvent{source, msg::yrp_event::WaveformRequest{d->player_number}});
            return Read::Record;
        case yrp_wire::YrpPacketKind::DeckEvent: {
            auto p = yrp_wire::YrpDeckEventPacket::deserialize(d->body);
            if (!p) {
                if (auto held = bad_deck_events_.admit(now))
                    log::warn(log::kSentryIgnore, "YRP: bad deck event packet from {}: {}{}",
                              platform::ipv4_to_text(source), log::escape_control(p.error().message),
                              log::held_note(*held));
                return Read::NotARecord;
            }
            if (auto held = deck_events_.admit(now))
                log::info(log::kNetworking, "YRP deck event from {}: {} deck={} values=[{}]{}",
                          platform::ipv4_to_text(source), log::escape_control(p->event), p->deck,
                          log::join_capped(p->values), log::held_note(*held));
            out.events.push_back(
                msg::YrpEvent{source, msg::yrp_event::DeckEvent{p->deck, std::move(p->event), std::move(p->values)}});
            return Read::Record;
        }
        case yrp_wire::YrpPacketKind::DataPacket: {
            auto p = yrp_wire::YrpDataPacket::deserialize(d->body);
            if (!p) return Read::NotARecord;
            if (p->type == "chat") {
                out.events.push_back(msg::YrpEvent{source, msg::yrp_event::Chat{std::move(p->data)}});
                return Read::Record;
            }
            auto type = transfer_type(p->type);
            if (!type) return Read::NotARecord;
            out.transfer = reassembly_.offer(*type, std::move(*p), source, now);
            return Read::Record;
        }
    }
    return Read::NotARecord;
}

}  // namespace nv::yrp
