#include "app/shell/timecode_fields.h"

#include <QString>
#include <cstdint>
#include <limits>

#include "settings/timecode_text.h"

namespace nv::shell {
namespace {

std::uint32_t field(std::string_view text) {
    // Unicode white space, as users paste it.
    const QByteArray t = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed().toUtf8();
    std::string_view digits(t.constData(), static_cast<std::size_t>(t.size()));
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return 0;
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > std::numeric_limits<std::uint32_t>::max()) return 0;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

double timecode_to_seconds(std::string_view hours, std::string_view minutes, std::string_view seconds,
                           std::string_view frames, double frame_rate) {
    const settings::TimecodeFields fields{field(hours), field(minutes), field(seconds), field(frames)};
    return static_cast<double>(settings::fields_to_frames(fields, frame_rate)) / frame_rate;
}

}  // namespace nv::shell
