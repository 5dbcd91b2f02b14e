#include "waveform/video_out/helper_log.h"

#include <fmt/format.h>

#include "core/log.h"
#include "core/utf8.h"

namespace nv::waveform::video_out {
namespace {

// Length of the well-formed UTF-8 sequence starting at `i`, 0 when there is none.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) return 1;
    std::size_t n = 0;
    unsigned lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) return 0;
    }
    return n;
}

}  // namespace

std::string printable_line(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = utf8_sequence(bytes, i);
        if (n == 0) {
            out += fmt::format("\\x{:02x}", static_cast<unsigned char>(bytes[i]));
            ++i;
        } else if (n == 1) {
            out += log::escape_control(bytes.substr(i, 1), 8);
            ++i;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

void HelperLogLines::feed(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const auto lf = bytes.find('\n', i);
        const auto end = lf == std::string_view::npos ? bytes.size() : lf;
        const auto piece = bytes.substr(i, end - i);
        const std::size_t room = kMaxHelperLine + 1 - std::min(line_.size(), kMaxHelperLine + 1);
        line_.append(piece.substr(0, room));  // one byte over the cut keeps a CR seen
        dropped_ += piece.size() - std::min(piece.size(), room);
        pending_ = true;
        if (lf == std::string_view::npos) break;
        flush_line();
        i = lf + 1;
    }
}

void HelperLogLines::finish() {
    if (pending_) flush_line();
}

void HelperLogLines::flush_line() {
    if (dropped_ == 0 && !line_.empty() && line_.back() == '\r') line_.pop_back();
    if (line_.size() > kMaxHelperLine) {
        const auto kept = core::utf8_first_bytes(line_, kMaxHelperLine);
        dropped_ += line_.size() - kept.size();
        line_.resize(kept.size());
    }
    std::string text = printable_line(line_);
    if (dropped_ > 0) text += fmt::format("\u2026(+{} bytes)", dropped_);
    emit_(text);
    line_.clear();
    dropped_ = 0;
    pending_ = false;
}

}  // namespace nv::waveform::video_out
