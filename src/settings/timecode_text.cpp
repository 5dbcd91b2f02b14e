#include "settings/timecode_text.h"

#include <cmath>
#include <fmt/format.h>

#include "core/saturate_cast.h"

namespace nv::settings {

namespace {
// Drop-frame: labels ;00 and ;01 are skipped at the start of every minute except each tenth.
constexpr std::uint64_t kDfFramesPer10Min = 17982;  // 10 × 1800 − 9 × 2
constexpr std::uint64_t kDfFramesPerMin = 1798;     // 1800 − 2

std::optional<std::uint32_t> parse_field(std::string_view part) {
    if (!part.empty() && part.front() == '+') part.remove_prefix(1);
    if (part.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : part) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        if (v > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
}
}  // namespace

bool is_drop_frame_rate(double fps) { return fps > 29.9 && fps < 29.99; }

std::uint32_t label_rate(double fps) {
    if (is_drop_frame_rate(fps)) return 30;
    auto r = core::saturate_cast<std::uint32_t>(std::floor(fps));
    return r == 0 ? 1 : r;
}

std::uint32_t total_frames(double seconds, double fps) {
    return core::saturate_cast<std::uint32_t>(std::round(seconds * fps));
}

TimecodeFields frames_to_fields(std::uint64_t frames, double fps) {
    const std::uint64_t rate = label_rate(fps);
    std::uint64_t label = frames;
    if (is_drop_frame_rate(fps)) {
        const std::uint64_t tens = frames / kDfFramesPer10Min;
        const std::uint64_t rem = frames % kDfFramesPer10Min;
        label += 18 * tens + (rem < 2 ? 0 : 2 * ((rem - 2) / kDfFramesPerMin));
    }
    TimecodeFields f;
    f.frames = static_cast<std::uint32_t>(label % rate);
    f.seconds = static_cast<std::uint32_t>(label / rate % 60);
    f.minutes = static_cast<std::uint32_t>(label / (rate * 60) % 60);
    f.hours = static_cast<std::uint32_t>(label / (rate * 3600));
    return f;
}

std::uint64_t fields_to_frames(const TimecodeFields& f, double fps) {
    const std::uint64_t rate = label_rate(fps);
    const std::uint64_t label =
        (std::uint64_t{f.hours} * 3600 + std::uint64_t{f.minutes} * 60 + f.seconds) * rate + f.frames;
    if (!is_drop_frame_rate(fps)) return label;
    const std::uint64_t minutes = std::uint64_t{f.hours} * 60 + f.minutes;
    const std::uint64_t dropped = 2 * (minutes - minutes / 10);
    return label >= dropped ? label - dropped : 0;
}

std::string format_timecode(double seconds, double fps) {
    const auto f = frames_to_fields(total_frames(seconds, fps), fps);
    return fmt::format("{:02}:{:02}:{:02}:{:02}", f.hours, f.minutes, f.seconds, f.frames);
}

std::optional<double> parse_timecode_text(std::string_view text, double fps) {
    std::uint32_t values[4];
    std::size_t count = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t colon = text.find(':', start);
        const std::string_view part = text.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
        if (count == 4) return std::nullopt;
        auto v = parse_field(part);
        if (!v) return std::nullopt;
        values[count++] = *v;
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    if (count != 4) return std::nullopt;
    const TimecodeFields f{values[0], values[1], values[2], values[3]};
    return static_cast<double>(fields_to_frames(f, fps)) / fps;
}

}  // namespace nv::settings
