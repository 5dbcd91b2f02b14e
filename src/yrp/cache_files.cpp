#include "yrp/cache_files.h"

#include <functional>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/log.h"
#include "platform/files.h"
#include "platform/interfaces.h"
#include "settings/cache.h"
#include "settings/config_dir.h"
#include "yrp_wire/records_beatgrid.h"
#include "yrp_wire/records_cues.h"
#include "yrp_wire/records_payloads.h"

namespace nv::yrp {

namespace fs = std::filesystem;

namespace {

std::string shown(const fs::path& p) { return log::escape_control(p.string()); }

// The packet hash as a track key when it is one, else all 64 hex digits.
std::string hash_label(const yrp_wire::Hash32& hash) {
    if (auto key = yrp_wire::hash_text_from_bytes(hash)) return log::escape_control(*key);
    return yrp_wire::hash_to_hex(hash);
}

// A track key that may become a file name: exactly 32 lowercase hex digits.
std::optional<std::string> file_key(const yrp_wire::Hash32& hash) {
    auto key = yrp_wire::hash_text_from_bytes(hash);
    if (!key || key->size() != 32) return std::nullopt;
    return key;
}

std::optional<fs::path> cache_dir_of(const std::optional<fs::path>& config) {
    if (!config) return std::nullopt;
    if (auto made = settings::ensure_config_dir_at(*config); !made)
        log::error(log::kNetworking, "Failed to create cache folder in {}: {}", shown(*config), made.error());
    return *config / "cache";
}

std::optional<msg::YrpEventKind> ready(TransferType type, std::string key) {
    switch (type) {
        case TransferType::Waveform:
            return msg::yrp_event::WaveformReady{std::move(key)};
        case TransferType::Beatgrid:
            return msg::yrp_event::BeatgridReady{std::move(key)};
        case TransferType::Cues:
            return msg::yrp_event::CuesReady{std::move(key)};
    }
    return std::nullopt;
}

}  // namespace

std::expected<void, std::string> write_cache_file_atomic(const fs::path& target, std::span<const std::uint8_t> bytes) {
    return platform::write_file_replacing(target,
                                          std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

namespace {

// What a transfer puts in the cache, once its payload decoded.
struct Decoded {
    yrp_wire::Hash32 hash{};
    std::vector<std::uint8_t> file;  // waveform: its Data; otherwise empty, the payload is written
    bool keep_existing = false;      // a waveform sent without Replace
    std::string extension;
    std::function<void(const std::string& key)> received;  // the INFO line, written or not
};

std::expected<Decoded, std::string> decode(TransferType type, std::span<const std::uint8_t> payload) {
    switch (type) {
        case TransferType::Waveform: {
            auto w = yrp_wire::WaveformData::deserialize(payload);
            if (!w) return std::unexpected(w.error().message);
            return Decoded{w->hash, std::move(w->data), !w->replace, ".rwf", {}};
        }
        case TransferType::Beatgrid: {
            auto g = yrp_wire::decode_beatgrid_payload(payload);
            if (!g) return std::unexpected(g.error().message);
            return Decoded{
                g->hash, {}, false, ".bg", [markers = g->markers.size(), total = g->total](const std::string& key) {
                    log::info(log::kNetworking, "Beatgrid received for {} ({} markers, {} total beats)", key, markers,
                              total);
                }};
        }
        case TransferType::Cues: {
            auto c = yrp_wire::decode_cues_payload(payload);
            if (!c) return std::unexpected(c.error().message);
            std::size_t hot = 0;
            for (const auto& cue : c->cues) hot += cue.hotcue ? 1 : 0;
            return Decoded{c->hash, {}, false, ".cues", [count = c->cues.size(), hot](const std::string& key) {
                               log::info(log::kNetworking, "Cues received for {} ({} cues, {} hot)", key, count, hot);
                           }};
        }
    }
    return std::unexpected(std::string("unknown transfer type"));
}

}  // namespace

std::optional<msg::YrpEventKind> store_transfer(const CompletedTransfer& t, std::uint32_t sender,
                                                const std::optional<fs::path>& config_dir,
                                                const settings::CacheCaps& caps) {
    const std::string_view name = transfer_type_name(t.type);
    auto decoded = decode(t.type, t.payload);
    if (!decoded) {
        // A sender can complete one-datagram transfers at will: these lines are limited.
        static log::RateLimit undecodable;
        if (auto held = undecodable.admit())
            log::error(log::kSentryIgnore, "Failed to decode {} data for hash {}: {}{}", name,
                       hash_label(t.packet_hash), decoded.error(), log::held_note(*held));
        return std::nullopt;
    }
    auto dir = cache_dir_of(config_dir);
    if (!dir) return std::nullopt;
    auto key = file_key(decoded->hash);
    if (!key) {
        static log::RateLimit malformed_hash;
        if (auto held = malformed_hash.admit())
            log::error(log::kSentryIgnore, "Discarding {} with a malformed hash (raw bytes: {}) from {}{}", name,
                       yrp_wire::hash_to_hex(decoded->hash), platform::ipv4_to_text(sender), log::held_note(*held));
        return std::nullopt;
    }
    const fs::path target = *dir / (*key + decoded->extension);
    std::error_code ec;
    bool in_place = true;
    if (decoded->keep_existing && fs::exists(target, ec)) {
        log::debug(log::kNetworking, "Keeping cached waveform for {} (non-replacement transmission)", *key);
    } else {
        const bool whole = t.type != TransferType::Waveform;
        auto written = write_cache_file_atomic(target, whole ? std::span(t.payload) : std::span(decoded->file));
        if (!written)
            log::error(log::kNetworking, "Failed to write {} file {}: {}", name, shown(target), written.error());
        in_place = written.has_value();
        if (in_place) settings::note_cache_file_stored(target, caps);
    }
    if (decoded->received) decoded->received(*key);
    if (!in_place) return std::nullopt;
    return ready(t.type, std::move(*key));
}

}  // namespace nv::yrp
