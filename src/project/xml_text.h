#pragma once
// The characters and references of XML 1.0, as every reader of XML files here takes them: a file
// is UTF-8 of XML characters only, references are the five predefined entities and character
// references of XML characters, and an attribute value is normalised as XML normalises it
// (each literal tab, line feed, carriage return or CR LF pair becomes one space).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace nv::project::xml {

bool is_char(char32_t c);

void append_utf8(std::string& out, char32_t c);

// Offset of the first byte that does not start a well-formed UTF-8 sequence of an XML character;
// npos when there is none.
std::size_t invalid_char_at(std::string_view text);

// The character a reference names (the text between "&" and ";"); nothing for an entity other
// than the five predefined ones or a reference to a code point that is no XML character.
std::optional<char32_t> reference(std::string_view name);

// An attribute value as written between its quotes, as XML reads it; nothing when it holds "<",
// a bare "&" or a reference `reference` refuses.
std::optional<std::string> attribute_value(std::string_view raw);

}  // namespace nv::project::xml
