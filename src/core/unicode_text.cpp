#include "core/unicode_text.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>

namespace nv::core {

namespace {

// White space as Unicode defines it, in UTF-8, beyond ASCII.
constexpr std::string_view kWideSpaces[] = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
    "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
    "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};

bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
    for (bool changed = true; changed && !text.empty();) {
        changed = false;
        if (is_ascii_space(text.front())) {
            text.remove_prefix(1);
            changed = true;
            continue;
        }
        if (is_ascii_space(text.back())) {
            text.remove_suffix(1);
            changed = true;
            continue;
        }
        for (auto space : kWideSpaces) {
            if (text.starts_with(space)) {
                text.remove_prefix(space.size());
                changed = true;
            } else if (text.ends_with(space)) {
                text.remove_suffix(space.size());
                changed = true;
            }
            if (changed) break;
        }
    }
    return text;
}

std::string unicode_lower(std::string_view text) {
    std::string out;
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), length))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

}  // namespace nv::core
