#pragma once
// Cutting UTF-8 text without splitting a character.
#include <cstddef>
#include <string_view>

namespace nv::core {

inline bool is_utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The first `limit` characters (code points) of the text; all of it when it has fewer.
inline std::string_view utf8_first_chars(std::string_view text, std::size_t limit) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_utf8_continuation(text[i])) continue;
        if (count++ == limit) return text.substr(0, i);
    }
    return text;
}

// At most `max_bytes` bytes of the text, cut before a character rather than inside one.
inline std::string_view utf8_first_bytes(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    std::size_t end = max_bytes;
    while (end > 0 && is_utf8_continuation(text[end])) --end;
    return text.substr(0, end);
}

}  // namespace nv::core
