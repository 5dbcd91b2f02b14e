#include "midi/midi_input.h"

#include <mutex>

#include "core/log.h"

namespace nv::midi {

std::optional<settings::MidiInputEvents> input_key(std::span<const std::uint8_t> m) {
    if (m.empty()) return std::nullopt;
    const std::uint8_t kind = m[0] & 0xF0;
    const std::uint8_t channel = m[0] & 0x0F;
    auto data_ok = [&](std::size_t n) {
        if (m.size() < n + 1) return false;
        for (std::size_t i = 1; i <= n; ++i)
            if (m[i] & 0x80) return false;
        return true;
    };
    switch (kind) {
        case 0x90:
            if (!data_ok(2) || m[2] == 0) return std::nullopt;  // velocity 0 is a note off
            return settings::MidiNote{channel, m[1]};
        case 0xB0:
            if (!data_ok(2)) return std::nullopt;
            return settings::MidiCc{channel, m[1]};
        case 0xC0:
            if (!data_ok(1)) return std::nullopt;
            return settings::MidiProgram{channel, m[1]};
        default:
            return std::nullopt;
    }
}

settings::MidiMappingEntries mapping_entries(const EventMapHandle& handle) {
    std::shared_lock lock(handle.mutex);
    return settings::entries_of(handle.map);
}

void handle_input(const InputContext& ctx, std::span<const std::uint8_t> message) {
    const auto key = input_key(message);
    if (!key) return;

    std::optional<LearnTarget> target;
    {
        std::unique_lock lock(ctx.learn->mutex);
        target = std::exchange(ctx.learn->target, std::nullopt);
    }
    if (target) {
        {
            std::unique_lock lock(ctx.event_map->mutex);
            ctx.event_map->map.insert_or_assign(*key, target->event);
        }
        log::info(log::kApp, "MIDI learn: bound action {} for deck {}", target->action, target->deck);
        if (ctx.save) ctx.save(mapping_entries(*ctx.event_map));
        if (ctx.learned) ctx.learned(target->action, target->deck);
        return;
    }

    std::optional<msg::EventType> event;
    {
        std::shared_lock lock(ctx.event_map->mutex);
        if (auto it = ctx.event_map->map.find(*key); it != ctx.event_map->map.end()) event = it->second;
    }
    if (event && ctx.publish) ctx.publish(std::move(*event));
}

}  // namespace nv::midi
