#include "local_yrp/file_slots.h"

#include <cstring>
#include <utility>

#include "core/hash.h"
#include "core/log.h"
#include "platform/files.h"
#include "platform/shared_memory.h"
#include "settings/cache.h"
#include "settings/config_dir.h"
#include "yrp_wire/records_beatgrid.h"
#include "yrp_wire/records_common.h"
#include "yrp_wire/records_cues.h"

namespace nv::local_yrp {

namespace fs = std::filesystem;

namespace {

std::string shown(const fs::path& p) { return log::escape_control(p.string()); }

bool send(EventSender& events, msg::YrpEventKind kind) {
    return events.send(msg::YrpEvent{msg::kLocalSourceId, std::move(kind)}).has_value();
}

std::int32_t le_i32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
                                     static_cast<std::uint32_t>(b[at + 2]) << 16 |
                                     static_cast<std::uint32_t>(b[at + 3]) << 24);
}

bool mirror_waveform(const yrp_wire::FileRef& ref, DeckSlotState& slot, const CacheLocation& where,
                     EventSender& events) {
    slot.pending_waveform.reset();
    const std::string& key = *slot.track_key;
    auto dir = cache_dir(where);
    if (!dir) return true;
    auto bytes = read_file_logged(ref.path);
    if (!bytes) return true;
    if (auto problem = peak_file_problem(*bytes)) {
        log::debug(kLog, "Local YRP: undecodable {} slot: {}", "waveform file", *problem);
        return true;
    }
    std::string slot_key = file_slot_key(ref.path, key, *bytes);
    if (slot.waveform_key == slot_key) return true;
    const fs::path target = *dir / (key + ".rwf");
    auto existing = platform::read_file(target, kMaxReferencedFileBytes);
    const bool same = existing && existing->size() == bytes->size() &&
                      std::memcmp(existing->data(), bytes->data(), bytes->size()) == 0;
    if (!same && !write_local_cache_file(target, *bytes)) return true;
    slot.waveform_key = std::move(slot_key);
    log::debug(kLog, "Local YRP: waveform for {}", key);
    return send(events, msg::yrp_event::WaveformReady{key});
}

}  // namespace

std::optional<fs::path> cache_dir(const CacheLocation& where) {
    std::optional<fs::path> config = where.config_dir ? where.config_dir : settings::user_config_dir();
    if (!config) return std::nullopt;
    const fs::path dir = *config / "cache";
    if (auto made = settings::ensure_config_dir_at(*config); !made) {
        log::error(kLog, "Local YRP: can't create {}: {}", shown(dir), made.error());
        return std::nullopt;
    }
    return dir;
}

std::optional<std::vector<std::uint8_t>> read_file_logged(const fs::path& path, std::uintmax_t max_bytes) {
    auto bytes = platform::read_owned_regular_file(path, max_bytes);
    if (!bytes) {
        log::warn(kLog, "Local YRP: can't read {}: {}", shown(path), bytes.error());
        return std::nullopt;
    }
    return std::move(*bytes);
}

bool write_local_cache_file(const fs::path& target, std::span<const std::uint8_t> bytes) {
    auto written = platform::write_file_replacing(
        target, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!written) {
        log::error(kLog, "Local YRP: writing {}: {}", shown(target), written.error());
        return false;
    }
    settings::note_cache_file_stored(target);  // the same caps as the network's transfers
    return true;
}

std::optional<std::string> peak_file_problem(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 24) return "File too small";
    const std::int32_t channels = le_i32(bytes, 4);
    const std::int32_t length = le_i32(bytes, 20);
    if (length <= 0) return "Invalid waveform length: " + std::to_string(length);
    if (channels <= 0) return "Invalid channel count: " + std::to_string(channels);
    const auto need = 24 + static_cast<std::uint64_t>(length) * 2 * static_cast<std::uint64_t>(channels);
    if (bytes.size() < need) return "File too small for peak data";
    return std::nullopt;
}

std::string file_slot_key(std::string_view path, std::string_view key, std::span<const std::uint8_t> bytes) {
    std::string out(path);
    out.push_back('\0');
    out.append(key);
    out.push_back('\0');
    out.append(core::to_hex(core::md5(bytes)));
    return out;
}

bool handle_waveform_record(std::span<const std::uint8_t> payload, DeckSlotState& slot, const CacheLocation& where,
                            EventSender& events) {
    slot.pending_waveform.reset();
    auto ref = yrp_wire::decode_file_ref(payload);
    if (!ref) {
        log::debug(kLog, "Local YRP: undecodable {} slot: {}", "waveform", ref.error().message);
        return true;
    }
    if (ref->path.empty()) return true;
    if (!slot.track_key) {
        slot.pending_waveform = std::move(*ref);
        return true;
    }
    return mirror_waveform(*ref, slot, where, events);
}

bool retry_pending_waveform(DeckSlotState& slot, const CacheLocation& where, EventSender& events) {
    if (!slot.pending_waveform || !slot.track_key) return true;
    const yrp_wire::FileRef ref = *slot.pending_waveform;
    return mirror_waveform(ref, slot, where, events);
}

bool handle_beatgrid_record(std::span<const std::uint8_t> payload, DeckSlotState& slot, const CacheLocation& where,
                            EventSender& events) {
    auto ref = yrp_wire::decode_file_ref(payload);
    if (!ref) {
        log::debug(kLog, "Local YRP: undecodable {} slot: {}", "beatgrid", ref.error().message);
        return true;
    }
    if (ref->path.empty()) return true;
    auto dir = cache_dir(where);
    if (!dir) return true;
    auto bytes = read_file_logged(ref->path);
    if (!bytes) return true;
    auto grid = yrp_wire::decode_beatgrid_payload(*bytes);
    if (!grid) {
        log::debug(kLog, "Local YRP: undecodable {} slot: {}", "beatgrid file", grid.error().message);
        return true;
    }
    auto hash = yrp_wire::hash_text_from_bytes(grid->hash);
    if (!hash || !core::is_cache_key(*hash)) return true;
    std::string slot_key = file_slot_key(ref->path, *hash, *bytes);
    if (slot.beatgrid_key == slot_key) return true;
    if (!write_local_cache_file(*dir / (*hash + ".bg"), *bytes)) return true;
    slot.beatgrid_key = std::move(slot_key);
    log::debug(kLog, "Local YRP: beatgrid for {} ({} markers)", *hash, grid->markers.size());
    return send(events, msg::yrp_event::BeatgridReady{*hash});
}

bool handle_cues_record(std::span<const std::uint8_t> payload, DeckSlotState& slot, const CacheLocation& where,
                        EventSender& events) {
    if (slot.last_cues && std::ranges::equal(*slot.last_cues, payload)) return true;
    auto packet = yrp_wire::decode_cues_packet(payload);
    if (!packet) {
        log::debug(kLog, "Local YRP: undecodable {} slot: {}", "cues", packet.error().message);
        return true;
    }
    if (!slot.track_key || slot.track_key->size() != 32) return true;
    const std::string& key = *slot.track_key;
    auto cached = yrp_wire::cues_payload_from_packet(*packet, key);
    if (!cached) return true;
    auto encoded = yrp_wire::encode_cues_payload(*cached);
    if (!encoded) {
        log::error(kLog, "Local YRP: encoding cues: {}", encoded.error().message);
        return true;
    }
    auto dir = cache_dir(where);
    if (!dir) return true;
    if (!write_local_cache_file(*dir / (key + ".cues"), *encoded)) return true;
    slot.last_cues.emplace(payload.begin(), payload.end());
    log::debug(kLog, "Local YRP: {} cues for {}", cached->cues.size(), key);
    return send(events, msg::yrp_event::CuesReady{key});
}

}  // namespace nv::local_yrp
