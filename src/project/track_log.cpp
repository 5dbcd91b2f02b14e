#include "project/track_log.h"

#include <array>
#include <charconv>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/log.h"
#include "platform/files.h"
#include "settings/config_dir.h"
#include "settings/json_reader.h"

namespace nv::project {
namespace {

constexpr std::string_view kTarget = "NembraViewer3::track_logger";
constexpr std::string_view kNoConfigDir = "no config directory";

std::string esc(std::string_view text) { return log::escape_control(text); }

// Unicode White_Space as UTF-8 byte sequences, matched at either end of a line.
constexpr std::array<std::string_view, 25> kWhiteSpace = {" ",
                                                          "\t",
                                                          "\n",
                                                          "\v",
                                                          "\f",
                                                          "\r",
                                                          "\xC2\x85",
                                                          "\xC2\xA0",
                                                          "\xE1\x9A\x80",
                                                          "\xE2\x80\x80",
                                                          "\xE2\x80\x81",
                                                          "\xE2\x80\x82",
                                                          "\xE2\x80\x83",
                                                          "\xE2\x80\x84",
                                                          "\xE2\x80\x85",
                                                          "\xE2\x80\x86",
                                                          "\xE2\x80\x87",
                                                          "\xE2\x80\x88",
                                                          "\xE2\x80\x89",
                                                          "\xE2\x80\x8A",
                                                          "\xE2\x80\xA8",
                                                          "\xE2\x80\xA9",
                                                          "\xE2\x80\xAF",
                                                          "\xE2\x81\x9F",
                                                          "\xE3\x80\x80"};

std::string_view trim_white_space(std::string_view s) {
    for (bool again = true; again && !s.empty();) {
        again = false;
        for (const auto ws : kWhiteSpace)
            if (s.starts_with(ws)) {
                s.remove_prefix(ws.size());
                again = true;
            }
    }
    for (bool again = true; again && !s.empty();) {
        again = false;
        for (const auto ws : kWhiteSpace)
            if (s.ends_with(ws)) {
                s.remove_suffix(ws.size());
                again = true;
            }
    }
    return s;
}

std::expected<TrackEvent, settings::JsonError> from_values(const settings::JsonValue* values[5]) {
    TrackEvent e{};
    std::string* texts[4] = {&e.title, &e.artist, &e.album, &e.event};
    for (int i = 0; i < 4; ++i) {
        auto text = settings::read_string(*values[i]);
        if (!text) return std::unexpected(text.error());
        *texts[i] = std::move(*text);
    }
    auto ts = settings::read_unsigned(*values[4], UINT64_MAX, "u64");
    if (!ts) return std::unexpected(ts.error());
    e.timestamp = *ts;
    return e;
}

// The exact form the writer produces, read without building a document; anything else (and
// every error) goes through the general reader, which names the problem.
class CompactLine {
public:
    explicit CompactLine(std::string_view s) : s_(s) {}

    std::optional<TrackEvent> read() {
        TrackEvent e{};
        if (!literal("{\"title\":") || !string(e.title) || !literal(",\"artist\":") || !string(e.artist) ||
            !literal(",\"album\":") || !string(e.album) || !literal(",\"event\":") || !string(e.event) ||
            !literal(",\"timestamp\":") || !number(e.timestamp) || !literal("}") || i_ != s_.size())
            return std::nullopt;
        return e;
    }

private:
    bool literal(std::string_view text) {
        if (s_.substr(i_, text.size()) != text) return false;
        i_ += text.size();
        return true;
    }
    bool number(std::uint64_t& out) {
        const std::size_t start = i_;
        while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
        if (i_ == start || (s_[start] == '0' && i_ - start > 1)) return false;
        const auto [end, ec] = std::from_chars(s_.data() + start, s_.data() + i_, out);
        return ec == std::errc{} && end == s_.data() + i_;
    }
    static int hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    bool string(std::string& out) {
        if (!literal("\"")) return false;
        while (i_ < s_.size()) {
            const char c = s_[i_++];
            if (c == '"') return true;
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (i_ >= s_.size()) return false;
            switch (s_[i_++]) {
                case '"':
                    out.push_back('"');
                    break;
                case '\\':
                    out.push_back('\\');
                    break;
                case '/':
                    out.push_back('/');
                    break;
                case 'b':
                    out.push_back('\b');
                    break;
                case 'f':
                    out.push_back('\f');
                    break;
                case 'n':
                    out.push_back('\n');
                    break;
                case 'r':
                    out.push_back('\r');
                    break;
                case 't':
                    out.push_back('\t');
                    break;
                case 'u': {
                    // Only what the writer emits: control characters. Surrogates and the rest
                    // are left to the general reader.
                    if (i_ + 4 > s_.size()) return false;
                    int cp = 0;
                    for (int k = 0; k < 4; ++k) {
                        const int h = hex(s_[i_++]);
                        if (h < 0) return false;
                        cp = cp * 16 + h;
                    }
                    if (cp >= 0x80) return false;
                    out.push_back(static_cast<char>(cp));
                    break;
                }
                default:
                    return false;
            }
        }
        return false;
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

}  // namespace

std::optional<std::filesystem::path> track_log_path() {
    auto dir = settings::user_config_dir();
    if (!dir) return std::nullopt;
    return *dir / "track_log.jsonl";
}

void record_track_event(TrackLogger& logger, std::string title, std::string artist, std::string album,
                        std::uint8_t deck) {
    if (!logger.enabled) return;
    const auto since_epoch = logger.clock->system_now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    logger.pending.push_back({std::move(title), std::move(artist), std::move(album),
                              "track_changed_deck_" + std::to_string(deck),
                              ms > 0 ? static_cast<std::uint64_t>(ms) : 0});
}

std::string track_event_json(const TrackEvent& event) {
    nlohmann::ordered_json j;
    j["title"] = event.title;
    j["artist"] = event.artist;
    j["album"] = event.album;
    j["event"] = event.event;
    j["timestamp"] = event.timestamp;
    // Texts come from the decks as received; a stray byte that is not UTF-8 becomes U+FFFD
    // rather than losing the record.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void log_track_event(TrackLogger& logger) {
    if (logger.pending.empty()) return;
    if (!logger.file) {
        log::error(kTarget, "Failed to open log file: {}", kNoConfigDir);
        return;
    }
    auto file = platform::AppendFile::open(*logger.file);
    if (!file) {
        log::error(kTarget, "Failed to open log file: {}", file.error());
        return;
    }
    for (const auto& event : logger.pending)
        if (auto written = file->append(track_event_json(event) + "\n"); !written)
            log::error(kTarget, "Failed to write event to log file: {}", written.error());
    logger.pending.clear();
}

void forward_track_event(TrackLogger& logger) { log_track_event(logger); }

void set_track_logging(TrackLogger& logger, bool enabled) {
    if (!enabled) logger.pending.clear();
    logger.enabled = enabled;
}

void clear_track_log(const std::optional<std::filesystem::path>& file) {
    if (!file) {
        log::error(log::kApp, "Failed to clear logs: {}", kNoConfigDir);
        return;
    }
    if (auto cleared = platform::truncate_file(*file); !cleared) {
        log::error(log::kApp, "Failed to clear logs: {}", cleared.error());
        return;
    }
    log::info(log::kApp, "Cleared track logs");
}

std::expected<TrackEvent, std::string> parse_track_event(std::string_view line) {
    if (settings::valid_utf8(line))
        if (auto fast = CompactLine(line).read()) return std::move(*fast);
    auto value = settings::parse_json(line);
    if (!value) return std::unexpected(value.error().text());
    const settings::JsonValue* values[5] = {};
    if (value->kind == settings::JsonValue::Kind::Object) {
        constexpr const char* keys[5] = {"title", "artist", "album", "event", "timestamp"};
        for (int i = 0; i < 5; ++i) {
            values[i] = value->find(keys[i]);
            if (!values[i])
                return std::unexpected(
                    settings::JsonError{fmt::format("missing field `{}`", keys[i]), value->end}.text());
        }
    } else if (value->kind == settings::JsonValue::Kind::Array) {
        if (value->items.size() != 5)
            return std::unexpected(settings::JsonError{fmt::format("invalid length {}, expected struct TrackEvent "
                                                                   "with 5 elements",
                                                                   value->items.size()),
                                                       value->end}
                                       .text());
        for (int i = 0; i < 5; ++i) values[i] = &value->items[static_cast<std::size_t>(i)];
    } else {
        return std::unexpected(settings::type_error(*value, "struct TrackEvent").text());
    }
    auto event = from_values(values);
    if (!event) return std::unexpected(event.error().text());
    return std::move(*event);
}

std::expected<std::vector<TrackEvent>, std::string> read_track_events(const std::filesystem::path& file,
                                                                      std::uint64_t start, std::uint64_t end) {
    std::vector<TrackEvent> kept;
    auto take = [&](std::string_view raw) {
        const auto line = trim_white_space(raw);
        if (line.empty()) return;
        auto event = parse_track_event(line);
        if (!event) {
            log::warn(kTarget, "Skipping malformed log line: {}", esc(event.error()));
            return;
        }
        if (start <= event->timestamp && event->timestamp <= end) kept.push_back(std::move(*event));
    };
    std::string line;
    auto read = platform::read_file_chunks(file, [&](std::string_view chunk) {
        for (auto nl = chunk.find('\n'); nl != std::string_view::npos; nl = chunk.find('\n')) {
            line.append(chunk.substr(0, nl));
            take(line);
            line.clear();
            chunk.remove_prefix(nl + 1);
        }
        line.append(chunk);
    });
    if (!read) return std::unexpected(read.error());
    take(line);
    return kept;
}

std::expected<std::vector<TrackEvent>, std::string> read_track_events(std::uint64_t start, std::uint64_t end) {
    const auto file = track_log_path();
    if (!file) return std::unexpected(std::string(kNoConfigDir));
    return read_track_events(*file, start, end);
}

}  // namespace nv::project
