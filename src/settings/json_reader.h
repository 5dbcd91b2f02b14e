#pragma once
// Strict JSON reader for the configuration files. nlohmann's parser does not tell where a value
// stood, and the files' readers must name line and column for type, range, missing-key and
// duplicate-key errors; so this small reader keeps each value's position. Writing uses nlohmann.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace nv::settings {

struct JsonPos {
    std::uint32_t line = 1;
    std::uint32_t column = 1;  // in bytes, from 1
};

struct JsonError {
    std::string message;
    JsonPos pos;
    // "<message> at line L column C"
    std::string text() const;
};

struct JsonMember;

struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    JsonPos pos;  // first character of the value
    JsonPos end;  // closing bracket or brace of an array or object
    bool boolean = false;
    bool integral = false;            // a number without fraction or exponent
    std::string text;                 // string contents, or the number as written
    std::vector<JsonValue> items;     // array elements
    std::vector<JsonMember> members;  // object members in file order (keys are unique)

    const JsonValue* find(std::string_view key) const;
};

struct JsonMember {
    std::string key;
    JsonPos key_pos;
    JsonValue value;
};

// A parsed value costs about a hundred bytes, so a document of tiny values ("[0,0,...]") would
// cost some fifty times its size; past this many values a document is refused instead.
inline constexpr std::size_t kMaxJsonValues = 100'000;

// Parses exactly one value surrounded by optional white space. Rejects duplicate keys, a
// byte-order mark, invalid UTF-8, lone surrogates, nesting deeper than 128 levels and more than
// kMaxJsonValues values ("more than 100000 values").
std::expected<JsonValue, JsonError> parse_json(std::string_view text);

// A configuration file's text without the UTF-8 byte-order mark some editors put first: the files
// are read as if it were not there (parse_json itself refuses it).
std::string_view without_byte_order_mark(std::string_view text);

// Short description of a value for type errors, e.g. "floating point `3650.0`", "string \"x\""; the
// file's own text is quoted through log::escape_control (cut, with the count left out).
std::string describe(const JsonValue& value);

// Typed reads of one value with errors at the value's position; `expected` names the wanted
// type in the message ("u16", "f32", ...).
std::expected<std::uint64_t, JsonError> read_unsigned(const JsonValue& v, std::uint64_t max, std::string_view expected);
std::expected<std::int64_t, JsonError> read_signed(const JsonValue& v, std::int64_t min, std::int64_t max,
                                                   std::string_view expected);
// Any number; the result must be finite (an f32 field also checks its own range).
std::expected<double, JsonError> read_number(const JsonValue& v, std::string_view expected);
std::expected<bool, JsonError> read_bool(const JsonValue& v);
std::expected<std::string, JsonError> read_string(const JsonValue& v);

JsonError type_error(const JsonValue& v, std::string_view expected);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool valid_utf8(std::string_view text);

}  // namespace nv::settings
