#pragma once
// Unicode rules for text people type: white space as Unicode defines it (not only ASCII), and
// lower-casing for comparing names whatever their script.
#include <string>
#include <string_view>

namespace nv::core {

// Without the leading and trailing white space (ASCII and the Unicode White_Space characters:
// U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
std::string_view trim_unicode_space(std::string_view text);

// Full lower-case mapping of UTF-8 text (root locale); a byte that is not UTF-8 becomes U+FFFD.
std::string unicode_lower(std::string_view text);

}  // namespace nv::core
