#include "local_yrp/reader_loop.h"

#include <optional>
#include <stop_token>
#include <utility>

#include "core/log.h"
#include "local_yrp/record_read.h"
#include "yrp_wire/records_common.h"
#include "yrp_wire/records_state.h"

namespace nv::local_yrp {

namespace {

namespace ev = msg::yrp_event;

class Pass {
public:
    Pass(YrpRegion& region, const YrpRegion::Glance& glance, EventSender& events, std::int64_t read_ns)
        : region_(region), glance_(glance), events_(events), read_ns_(read_ns) {}

    // The record's payload when it changed since its last read and is not empty. Only a record
    // whose sequence moved since then is read at all: most never change, many are never written.
    std::optional<std::vector<std::uint8_t>> take_new(std::size_t index) {
        if (index >= region_.record_count()) return std::nullopt;
        const std::uint64_t seen = glance_.sequences[index];
        if (seen == 0 || seen == region_.last_seen()[index]) return std::nullopt;
        auto copy = read_record(region_, index);
        if (!copy) return std::nullopt;
        const std::uint64_t previous = std::exchange(region_.last_seen()[index], copy->sequence);
        if (previous == copy->sequence || copy->payload.empty()) return std::nullopt;
        activity = true;
        return std::move(copy->payload);
    }

    bool send(msg::YrpEventKind kind) {
        return events_.send(msg::YrpEvent{msg::kLocalSourceId, std::move(kind), read_ns_}).has_value();
    }

    bool activity = false;

private:
    YrpRegion& region_;
    const YrpRegion::Glance& glance_;
    EventSender& events_;
    std::int64_t read_ns_;  // the records are taken in at the start of the pass
};

// The sender counts players from 0; 255 has no successor and stays 255 (matches no deck).
std::uint8_t player_of(std::uint8_t sender_deck) {
    return sender_deck == 255 ? 255 : static_cast<std::uint8_t>(sender_deck + 1);
}

void undecodable(std::string_view slot, const yrp_wire::DecodeError& e) {
    log::debug(kLog, "Local YRP: undecodable {} slot: {}", slot, e.message);
}

// One pass over the records and the ring; false when an event could not be sent.
bool read_pass(YrpRegion& region, const YrpRegion::Glance& glance, std::vector<DeckSlotState>& slots,
               EventSender& events, const CacheLocation& cache, std::int64_t read_ns, bool& activity) {
    Pass pass(region, glance, events, read_ns);
    if (auto payload = pass.take_new(0)) {
        if (auto p = yrp_wire::YrpControlPacket::deserialize(*payload); !p) {
            undecodable("control", p.error());
        } else if (!pass.send(ev::Mixer{p->upfader_a, p->upfader_b, p->upfader_c, p->upfader_d, p->upfader_e,
                                        p->upfader_f, p->crossfader, p->serato_active, std::move(p->app_state)})) {
            return false;
        }
    }

    const std::size_t m = region.records_per_deck();
    const bool cues = region.layout() >= 2;
    for (std::size_t d = 0; d < slots.size() && d < region.deck_slots(); ++d) {
        DeckSlotState& slot = slots[d];
        const std::size_t b = m * d;
        const auto player = static_cast<std::uint8_t>(d + 1);

        if (auto payload = pass.take_new(b + 2)) {
            if (auto p = yrp_wire::YrpMetadataPacket::deserialize(*payload); !p) {
                undecodable("metadata", p.error());
            } else {
                slot.track_key = yrp_wire::track_key(p->title);
                if (!pass.send(ev::Metadata{player, std::move(p->title), std::move(p->artist), std::move(p->album),
                                            std::move(p->file_path)}))
                    return false;
            }
        }
        if (auto payload = pass.take_new(b + 1)) {
            if (auto p = yrp_wire::YrpTimePacket::deserialize(*payload); !p) {
                undecodable("deck", p.error());
            } else if (!pass.send(ev::Time{p->position, p->position2, p->pitch, p->normalized_position, p->bpm,
                                           p->length, p->eq_low, p->eq_mid, p->eq_high, player, p->beat, p->ord})) {
                return false;
            }
        }
        if (auto payload = pass.take_new(b + 3)) {
            if (!handle_waveform_record(*payload, slot, cache, events)) return false;
        } else if (!retry_pending_waveform(slot, cache, events)) {
            return false;
        }
        if (auto payload = pass.take_new(b + 4)) {
            if (!handle_beatgrid_record(*payload, slot, cache, events)) return false;
        }
        if (cues) {
            if (auto payload = pass.take_new(b + 5)) {
                if (!handle_cues_record(*payload, slot, cache, events)) return false;
            }
        }
    }

    bool drained_any = false;
    const bool ring_moved = glance.ring_head && *glance.ring_head != region.ring().cursor();
    while (ring_moved) {
        auto packet = region.ring().next_deck_event();
        if (!packet) break;
        drained_any = true;
        if (!pass.send(ev::DeckEvent{player_of(packet->deck), std::move(packet->event), std::move(packet->values)}))
            return false;
    }
    activity = pass.activity || drained_any;
    return true;
}

}  // namespace

LoopEnd sdk_reader_loop(YrpRegion& region, std::vector<DeckSlotState>& slots, EventSender& events,
                        const ReaderOptions& options) {
    const core::Clock& clock = options.clock ? *options.clock : core::system_clock();
    auto last_activity = clock.now();
    std::uint64_t reported_lost = region.ring().lost_events();
    // A stop ends the wait at once rather than after its timeout.
    const std::stop_callback wake_on_stop(options.stop, [&region] { region.wake(); });

    while (true) {
        region.wait(options.wait_timeout);
        if (options.after_wait) options.after_wait();
        if (options.stop.stop_requested()) return LoopEnd::Stopped;
        // A sender that truncated or shrank the region retired it just as one that changed the
        // magic did.
        if (region.shrunk()) return LoopEnd::Reattach;
        const auto glance = region.glance();
        if (!glance || glance->magic != kMagic) return LoopEnd::Reattach;

        bool activity = false;
        const std::int64_t read_ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(clock.now().time_since_epoch()).count();
        if (!read_pass(region, *glance, slots, events, options.cache, read_ns, activity)) return LoopEnd::ChannelClosed;

        const std::uint64_t lost = region.ring().lost_events();
        if (lost > reported_lost) {
            log::warn(kLog, "Local YRP: missed {} deck events (fell behind the sender)", lost - reported_lost);
            reported_lost = lost;
        }

        const auto now = clock.now();
        if (activity) {
            last_activity = now;
        } else if (now - last_activity > kQuietLimit) {
            return LoopEnd::Reattach;
        }
    }
}

}  // namespace nv::local_yrp
