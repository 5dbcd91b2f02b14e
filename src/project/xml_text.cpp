#include "project/xml_text.h"

#include <unicode/utf8.h>

#include <charconv>
#include <cstdint>

namespace nv::project::xml {

bool is_char(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

void append_utf8(std::string& out, char32_t c) {
    uint8_t buf[4];
    int32_t n = 0;
    U8_APPEND_UNSAFE(buf, n, static_cast<UChar32>(c));
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

std::size_t invalid_char_at(std::string_view text) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        if (s[i] >= 0x20 && s[i] < 0x80) {
            ++i;
            continue;
        }
        // U8_NEXT works on int32 offsets: decode from a window at i.
        const auto len = static_cast<int32_t>(std::min<std::size_t>(text.size() - i, 4));
        int32_t at = 0;
        UChar32 c;
        U8_NEXT(s + i, at, len, c);
        if (c < 0 || !is_char(static_cast<char32_t>(c))) return i;
        i += static_cast<std::size_t>(at);
    }
    return std::string_view::npos;
}

std::optional<char32_t> reference(std::string_view name) {
    if (name == "lt") return U'<';
    if (name == "gt") return U'>';
    if (name == "amp") return U'&';
    if (name == "apos") return U'\'';
    if (name == "quot") return U'"';
    if (name.size() < 2 || name[0] != '#') return std::nullopt;
    const bool hex = name[1] == 'x';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return std::nullopt;
    std::uint32_t code = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
    if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    if (!is_char(code)) return std::nullopt;
    return static_cast<char32_t>(code);
}

std::optional<std::string> attribute_value(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size();) {
        const char c = raw[i];
        if (c == '<') return std::nullopt;
        if (c == '\t' || c == '\n' || c == '\r') {
            out.push_back(' ');
            i += c == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n' ? 2 : 1;
            continue;
        }
        if (c != '&') {
            out.push_back(c);
            ++i;
            continue;
        }
        const auto semi = raw.find(';', i);
        if (semi == std::string_view::npos) return std::nullopt;
        const auto code = reference(raw.substr(i + 1, semi - i - 1));
        if (!code) return std::nullopt;
        append_utf8(out, *code);
        i = semi + 1;
    }
    return out;
}

}  // namespace nv::project::xml
