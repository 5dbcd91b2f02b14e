#pragma once
// The Unicode classes the graph needs (identifier and white-space characters, case mapping), from ICU.
#include <string>
#include <string_view>

namespace nv::visual {

// The code point at `pos` (advanced past it); an invalid byte reads as U+FFFD and moves one byte.
char32_t next_code_point(std::string_view text, std::size_t& pos);

bool is_identifier_start(char32_t c);
bool is_identifier_continue(char32_t c);
bool is_white_space(char32_t c);
bool is_upper_case(char32_t c);

// Full lower-case mapping (one character may become several).
std::string to_lower(std::string_view text);
std::string to_lower(char32_t c);

}  // namespace nv::visual
