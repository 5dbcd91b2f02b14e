#include "deck/track_memory_file.h"

#include <nlohmann/json.hpp>

#include "core/log.h"
#include "platform/files.h"
#include "settings/config_dir.h"
#include "settings/json_reader.h"

namespace nv::deck {

namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;

std::expected<std::string, std::string> text_of(const settings::JsonValue& object, std::string_view key) {
    const auto* v = object.find(key);
    if (!v) return std::unexpected(fmt::format("missing field `{}`", key));
    auto s = settings::read_string(*v);
    if (!s) return std::unexpected(s.error().text());
    return std::move(*s);
}

std::expected<TrackMemory::Track, std::string> track_from(const settings::JsonValue& v) {
    if (v.kind != settings::JsonValue::Kind::Object) return std::unexpected(settings::type_error(v, "object").text());
    const auto* player = v.find("player");
    const auto* length = v.find("length");
    if (!player || !length) return std::unexpected(fmt::format("missing field at line {}", v.pos.line));
    auto p = settings::read_unsigned(*player, 255, "u8");
    if (!p) return std::unexpected(p.error().text());
    auto l = settings::read_number(*length, "f64");
    if (!l) return std::unexpected(l.error().text());
    TrackMemory::Track track;
    track.metadata.player = static_cast<std::uint8_t>(*p);
    track.length = *l;
    for (auto [key, field] :
         {std::pair{"title", &track.metadata.title}, std::pair{"artist", &track.metadata.artist},
          std::pair{"album", &track.metadata.album}, std::pair{"file_path", &track.metadata.file_path}}) {
        auto s = text_of(v, key);
        if (!s) return std::unexpected(s.error());
        *field = std::move(*s);
    }
    return track;
}

}  // namespace

std::string track_memory_text(const TrackMemory& memory, TrackMemory::TimePoint now,
                              std::chrono::system_clock::time_point wall_now) {
    auto sources = nlohmann::ordered_json::array();
    for (const auto& source : memory.sources()) {
        auto players = nlohmann::ordered_json::array();
        for (const auto& t : source.players) {
            if (!t.length) continue;  // nothing to confirm it by
            const auto& m = t.metadata;
            players.push_back({{"player", m.player},
                               {"title", m.title},
                               {"artist", m.artist},
                               {"album", m.album},
                               {"file_path", m.file_path},
                               {"length", *t.length}});
        }
        if (players.empty()) continue;
        const auto heard = wall_now - duration_cast<std::chrono::system_clock::duration>(now - source.heard);
        sources.push_back({{"source", source.id},
                           {"heard_ms", duration_cast<milliseconds>(heard.time_since_epoch()).count()},
                           {"players", std::move(players)}});
    }
    nlohmann::ordered_json file{{"sources", std::move(sources)}};
    return file.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::expected<TrackMemory, std::string> track_memory_from_text(std::string_view text, TrackMemory::TimePoint now,
                                                               std::chrono::system_clock::time_point wall_now) {
    auto doc = settings::parse_json(text);
    if (!doc) return std::unexpected(doc.error().text());
    const auto* sources = doc->kind == settings::JsonValue::Kind::Object ? doc->find("sources") : nullptr;
    if (!sources || sources->kind != settings::JsonValue::Kind::Array)
        return std::unexpected(std::string("no `sources` list"));
    TrackMemory memory;
    for (const auto& s : sources->items) {
        if (s.kind != settings::JsonValue::Kind::Object)
            return std::unexpected(settings::type_error(s, "object").text());
        const auto* id = s.find("source");
        const auto* heard = s.find("heard_ms");
        const auto* players = s.find("players");
        if (!id || !heard || !players || players->kind != settings::JsonValue::Kind::Array)
            return std::unexpected(
                fmt::format("a source without `source`, `heard_ms` or `players` at line {}", s.pos.line));
        auto source = settings::read_unsigned(*id, 0xFFFFFFFFu, "u32");
        if (!source) return std::unexpected(source.error().text());
        auto heard_ms = settings::read_signed(*heard, INT64_MIN / 2, INT64_MAX / 2, "i64");
        if (!heard_ms) return std::unexpected(heard_ms.error().text());
        std::vector<TrackMemory::Track> tracks;
        for (const auto& p : players->items) {
            auto track = track_from(p);
            if (!track) return std::unexpected(track.error());
            tracks.push_back(std::move(*track));
        }
        // A wall clock set back since counts as no time gone.
        const auto age = std::max(wall_now.time_since_epoch() - milliseconds(*heard_ms),
                                  std::chrono::system_clock::duration::zero());
        if (age >= TrackMemory::kKeptOverRestarts) continue;
        // The source keeps its true age, so a save that does not hear it again does not make it younger.
        memory.restore(static_cast<std::uint32_t>(*source), now - duration_cast<TrackMemory::TimePoint::duration>(age),
                       std::move(tracks));
    }
    memory.resume(now);
    return memory;
}

TrackMemory load_track_memory(const std::filesystem::path& path, TrackMemory::TimePoint now,
                              std::chrono::system_clock::time_point wall_now) {
    // What cannot be used is kept aside, as the state file is: the next save would replace it.
    const auto unusable = [&](const std::string& reason) {
        log::warn(log::kApp, "Failed to read track memory {}: {}", path.string(), reason);
        settings::move_aside_logged(path, "Track memory file", reason);
        return TrackMemory{};
    };
    auto text = platform::read_file(path, kTrackMemoryFileBytes);
    if (!text) return text.error().missing ? TrackMemory{} : unusable(text.error().text);
    auto memory = track_memory_from_text(*text, now, wall_now);
    if (!memory) return unusable(memory.error());
    return std::move(*memory);
}

std::expected<TrackMemoryWriter, core::Error> TrackMemoryWriter::start(std::filesystem::path path,
                                                                       core::Receiver<std::string> texts) {
    try {
        return TrackMemoryWriter(
            core::Worker("track-memory", [path = std::move(path), texts = std::move(texts)](std::stop_token) mutable {
                // Runs until its sender is gone, so the last text before a shutdown is written too.
                while (auto text = texts.recv()) {
                    while (auto newer = texts.try_recv()) text = std::move(newer);
                    if (auto written = platform::write_file_replacing(path, *text); !written)
                        log::warn(log::kApp, "Failed to save track memory {}: {}", path.string(), written.error());
                }
            }));
    } catch (const std::system_error& e) {
        return std::unexpected(core::Error{std::string("could not start the track memory writer: ") + e.what()});
    }
}

}  // namespace nv::deck
