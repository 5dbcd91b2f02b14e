#include "visual/unicode.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "core/unicode_text.h"

namespace nv::visual {

char32_t next_code_point(std::string_view text, std::size_t& pos) {
    auto b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
        ++pos;
        return b;
    }
    UChar32 c = 0;
    std::int32_t i = static_cast<std::int32_t>(pos);
    std::int32_t n = text.size() > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<std::int32_t>(text.size());
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, n, c);
    if (c < 0) {
        pos += 1;
        return 0xFFFD;
    }
    pos = static_cast<std::size_t>(i);
    return static_cast<char32_t>(c);
}

namespace {
bool ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
}  // namespace

bool is_identifier_start(char32_t c) {
    if (c < 0x80) return ascii_letter(c);
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_START);
}

bool is_identifier_continue(char32_t c) {
    if (c < 0x80) return ascii_letter(c) || (c >= '0' && c <= '9');
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_CONTINUE);
}

bool is_white_space(char32_t c) {
    if (c < 0x80) return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool is_upper_case(char32_t c) { return u_isUUppercase(static_cast<UChar32>(c)); }

std::string to_lower(std::string_view text) { return core::unicode_lower(text); }

std::string to_lower(char32_t c) {
    std::string out;
    icu::UnicodeString(static_cast<UChar32>(c)).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

}  // namespace nv::visual
