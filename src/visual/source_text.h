#pragma once
// Text helpers of the Lua-to-graph conversion: cutting expression and comment texts out of the
// source, dedenting continuation lines, and finding the variable names an input text reads.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lua_syntax/tokens.h"

namespace nv::visual {

std::string strip_leading_comments(std::string_view text);
bool has_long_bracket(std::string_view text);
// Whether a line break stands inside a quoted string (after a backslash, or after "\z").
bool has_line_break_in_quoted_string(std::string_view text);
std::string dedent_continuation(std::string_view text, std::size_t column);

// The comments of a run of trivia, as written, separated by a blank, a line break or a blank line.
std::string comment_text(const lua_syntax::TokenStream& tokens, std::span<const lua_syntax::Trivia> trivia);
std::string join_nonempty(std::string_view a, std::string_view b, char separator);

// Names an input text reads as variables, in order (field and method names and keywords left out).
std::vector<std::string_view> variable_references(std::string_view text);

}  // namespace nv::visual
