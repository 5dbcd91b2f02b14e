#include "settings/json_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_set>

#include "core/log.h"

namespace nv::settings {

std::string JsonError::text() const { return fmt::format("{} at line {} column {}", message, pos.line, pos.column); }

const JsonValue* JsonValue::find(std::string_view key) const {
    for (const auto& m : members)
        if (m.key == key) return &m.value;
    return nullptr;
}

namespace {

constexpr int kMaxDepth = 128;

// Length of a valid UTF-8 sequence starting at s[i] (a non-ASCII byte), or 0.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    auto cont = [&](std::size_t k) { return i + k < s.size() && (b(k) & 0xC0) == 0x80; };
    unsigned char c = b(0);
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(1) || !cont(2)) return 0;
        if (c == 0xE0 && b(1) < 0xA0) return 0;   // overlong
        if (c == 0xED && b(1) >= 0xA0) return 0;  // surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        if (c == 0xF0 && b(1) < 0x90) return 0;
        if (c == 0xF4 && b(1) >= 0x90) return 0;
        return 4;
    }
    return 0;
}

class Parser {
public:
    explicit Parser(std::string_view text) : s_(text) {}

    std::expected<JsonValue, JsonError> run() {
        if (s_.size() >= 3 && s_.substr(0, 3) == "\xEF\xBB\xBF") return fail("byte-order mark not allowed");
        skip_ws();
        auto v = value(0);
        if (!v) return v;
        skip_ws();
        if (i_ < s_.size()) return fail("trailing characters");
        return v;
    }

private:
    std::string_view s_;
    std::size_t i_ = 0;
    JsonPos pos_;
    std::size_t values_ = 0;

    std::unexpected<JsonError> fail(std::string msg) const { return std::unexpected(JsonError{std::move(msg), pos_}); }
    std::unexpected<JsonError> fail_at(std::string msg, JsonPos p) const {
        return std::unexpected(JsonError{std::move(msg), p});
    }

    bool at_end() const { return i_ >= s_.size(); }
    char peek() const { return s_[i_]; }
    void advance() {
        if (s_[i_] == '\n') {
            ++pos_.line;
            pos_.column = 1;
        } else {
            ++pos_.column;
        }
        ++i_;
    }
    void skip_ws() {
        while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\r' || peek() == '\n')) advance();
    }

    std::expected<JsonValue, JsonError> value(int depth) {
        if (at_end()) return fail("EOF while parsing a value");
        if (++values_ > kMaxJsonValues) return fail(fmt::format("more than {} values", kMaxJsonValues));
        JsonValue v;
        v.pos = pos_;
        char c = peek();
        if (c == '{' || c == '[') {
            if (depth >= kMaxDepth) return fail("nesting too deep");
            return c == '{' ? object(depth) : array(depth);
        }
        if (c == '"') {
            auto str = string();
            if (!str) return std::unexpected(str.error());
            v.kind = JsonValue::Kind::String;
            v.text = std::move(*str);
            return v;
        }
        if (c == '-' || (c >= '0' && c <= '9')) return number();
        for (auto [word, kind, b] :
             {std::tuple{"true", JsonValue::Kind::Bool, true}, std::tuple{"false", JsonValue::Kind::Bool, false},
              std::tuple{"null", JsonValue::Kind::Null, false}}) {
            std::string_view w(word);
            if (s_.substr(i_, w.size()) == w) {
                for (std::size_t k = 0; k < w.size(); ++k) advance();
                v.kind = kind;
                v.boolean = b;
                return v;
            }
        }
        return fail("expected value");
    }

    std::expected<JsonValue, JsonError> object(int depth) {
        JsonValue v;
        v.kind = JsonValue::Kind::Object;
        v.pos = pos_;
        advance();  // {
        std::unordered_set<std::string> keys;
        skip_ws();
        if (!at_end() && peek() == '}') {
            v.end = pos_;
            advance();
            return v;
        }
        while (true) {
            skip_ws();
            if (at_end()) return fail("EOF while parsing an object");
            if (peek() != '"') return fail("key must be a string");
            JsonPos key_pos = pos_;
            auto key = string();
            if (!key) return std::unexpected(key.error());
            if (!keys.insert(*key).second) return fail_at(fmt::format("duplicate field `{}`", log::escape_control(*key)), key_pos);
            skip_ws();
            if (at_end()) return fail("EOF while parsing an object");
            if (peek() != ':') return fail("expected `:`");
            advance();
            skip_ws();
            auto member = value(depth + 1);
            if (!member) return std::unexpected(member.error());
            v.members.push_back(JsonMember{std::move(*key), key_pos, std::move(*member)});
            skip_ws();
            if (at_end()) return fail("EOF while parsing an object");
            if (peek() == ',') {
                advance();
                continue;
            }
            if (peek() == '}') {
                v.end = pos_;
                advance();
                return v;
            }
            return fail("expected `,` or `}`");
        }
    }

    std::expected<JsonValue, JsonError> array(int depth) {
        JsonValue v;
        v.kind = JsonValue::Kind::Array;
        v.pos = pos_;
        advance();  // [
        skip_ws();
        if (!at_end() && peek() == ']') {
            v.end = pos_;
            advance();
            return v;
        }
        while (true) {
            skip_ws();
            auto item = value(depth + 1);
            if (!item) return item;
            v.items.push_back(std::move(*item));
            skip_ws();
            if (at_end()) return fail("EOF while parsing a list");
            if (peek() == ',') {
                advance();
                continue;
            }
            if (peek() == ']') {
                v.end = pos_;
                advance();
                return v;
            }
            return fail("expected `,` or `]`");
        }
    }

    std::expected<JsonValue, JsonError> number() {
        JsonValue v;
        v.kind = JsonValue::Kind::Number;
        v.pos = pos_;
        std::size_t start = i_;
        auto digits = [&] {
            std::size_t n = 0;
            while (!at_end() && peek() >= '0' && peek() <= '9') {
                advance();
                ++n;
            }
            return n;
        };
        if (peek() == '-') advance();
        if (at_end()) return fail("invalid number");
        if (peek() == '0') {
            advance();
            if (!at_end() && peek() >= '0' && peek() <= '9') return fail("invalid number");
        } else if (digits() == 0) {
            return fail("invalid number");
        }
        v.integral = true;
        if (!at_end() && peek() == '.') {
            advance();
            v.integral = false;
            if (digits() == 0) return fail("invalid number");
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            advance();
            v.integral = false;
            if (!at_end() && (peek() == '+' || peek() == '-')) advance();
            if (digits() == 0) return fail("invalid number");
        }
        v.text = std::string(s_.substr(start, i_ - start));
        return v;
    }

    static void put_utf8(std::string& out, std::uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    std::expected<std::uint32_t, JsonError> hex4() {
        std::uint32_t cp = 0;
        for (int k = 0; k < 4; ++k) {
            if (at_end()) return fail("EOF while parsing a string");
            char c = peek();
            int d = (c >= '0' && c <= '9')   ? c - '0'
                    : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                             : -1;
            if (d < 0) return fail("invalid escape");
            cp = cp * 16 + static_cast<std::uint32_t>(d);
            advance();
        }
        return cp;
    }

    std::size_t utf8_length() const { return utf8_sequence_length(s_, i_); }

    std::expected<std::string, JsonError> string() {
        advance();  // opening quote
        std::string out;
        while (true) {
            if (at_end()) return fail("EOF while parsing a string");
            unsigned char c = static_cast<unsigned char>(peek());
            if (c == '"') {
                advance();
                return out;
            }
            if (c < 0x20) return fail("control character in string");
            if (c == '\\') {
                advance();
                if (at_end()) return fail("EOF while parsing a string");
                char e = peek();
                advance();
                switch (e) {
                    case '"':
                        out += '"';
                        break;
                    case '\\':
                        out += '\\';
                        break;
                    case '/':
                        out += '/';
                        break;
                    case 'b':
                        out += '\b';
                        break;
                    case 'f':
                        out += '\f';
                        break;
                    case 'n':
                        out += '\n';
                        break;
                    case 'r':
                        out += '\r';
                        break;
                    case 't':
                        out += '\t';
                        break;
                    case 'u': {
                        auto cp = hex4();
                        if (!cp) return std::unexpected(cp.error());
                        if (*cp >= 0xDC00 && *cp <= 0xDFFF) return fail("lone surrogate in string");
                        if (*cp >= 0xD800 && *cp <= 0xDBFF) {
                            if (s_.substr(i_, 2) != "\\u") return fail("lone surrogate in string");
                            advance();
                            advance();
                            auto low = hex4();
                            if (!low) return std::unexpected(low.error());
                            if (*low < 0xDC00 || *low > 0xDFFF) return fail("lone surrogate in string");
                            *cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
                        }
                        put_utf8(out, *cp);
                        break;
                    }
                    default:
                        return fail("invalid escape");
                }
                continue;
            }
            if (c < 0x80) {
                out += static_cast<char>(c);
                advance();
                continue;
            }
            std::size_t n = utf8_length();
            if (n == 0) return fail("invalid UTF-8");
            out.append(s_.substr(i_, n));
            // A multi-byte character is one column.
            i_ += n;
            ++pos_.column;
        }
    }
};

}  // namespace

std::expected<JsonValue, JsonError> parse_json(std::string_view text) { return Parser(text).run(); }

bool valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        std::size_t n = utf8_sequence_length(text, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string_view without_byte_order_mark(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return text;
}

std::string describe(const JsonValue& v) {
    switch (v.kind) {
        case JsonValue::Kind::Null:
            return "null";
        case JsonValue::Kind::Bool:
            return fmt::format("boolean `{}`", v.boolean);
        case JsonValue::Kind::Number:
            // Numbers and strings come from the file: quoted cut, with what was left out.
            if (!v.integral) return fmt::format("floating point `{}`", log::escape_control(v.text));
            return fmt::format("integer `{}`", log::escape_control(v.text));
        case JsonValue::Kind::String:
            return fmt::format("string \"{}\"", log::escape_control(v.text));
        case JsonValue::Kind::Array:
            return "sequence";
        case JsonValue::Kind::Object:
            return "map";
    }
    return "value";
}

JsonError type_error(const JsonValue& v, std::string_view expected) {
    return JsonError{fmt::format("invalid type: {}, expected {}", describe(v), expected), v.pos};
}

namespace {
// Rough power of ten of a number token: significant integer digits plus the exponent.
long decimal_magnitude(std::string_view t) {
    std::size_t k = (t.front() == '-') ? 1 : 0;
    long int_digits = 0;
    bool leading = true;
    for (; k < t.size() && t[k] >= '0' && t[k] <= '9'; ++k) {
        if (leading && t[k] == '0') continue;
        leading = false;
        ++int_digits;
    }
    auto e = t.find_first_of("eE");
    long exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view rest = t.substr(e + 1);
        bool neg = !rest.empty() && rest.front() == '-';
        if (!rest.empty() && (rest.front() == '-' || rest.front() == '+')) rest.remove_prefix(1);
        for (char c : rest) exponent = std::min(exponent * 10 + (c - '0'), 100000L);
        if (neg) exponent = -exponent;
    }
    return int_digits == 0 ? exponent - 1 : int_digits + exponent;
}

JsonError range_error(const JsonValue& v, std::string_view expected) {
    return JsonError{fmt::format("invalid value: {}, expected {}", describe(v), expected), v.pos};
}
}  // namespace

std::expected<std::uint64_t, JsonError> read_unsigned(const JsonValue& v, std::uint64_t max,
                                                      std::string_view expected) {
    if (v.kind != JsonValue::Kind::Number || !v.integral) return std::unexpected(type_error(v, expected));
    if (v.text.front() == '-') {
        if (v.text == "-0") return 0;
        return std::unexpected(range_error(v, expected));
    }
    std::uint64_t out = 0;
    auto [p, ec] = std::from_chars(v.text.data(), v.text.data() + v.text.size(), out);
    if (ec != std::errc{} || p != v.text.data() + v.text.size() || out > max)
        return std::unexpected(range_error(v, expected));
    return out;
}

std::expected<std::int64_t, JsonError> read_signed(const JsonValue& v, std::int64_t min, std::int64_t max,
                                                   std::string_view expected) {
    if (v.kind != JsonValue::Kind::Number || !v.integral) return std::unexpected(type_error(v, expected));
    std::int64_t out = 0;
    auto [p, ec] = std::from_chars(v.text.data(), v.text.data() + v.text.size(), out);
    if (ec != std::errc{} || p != v.text.data() + v.text.size() || out < min || out > max)
        return std::unexpected(range_error(v, expected));
    return out;
}

std::expected<double, JsonError> read_number(const JsonValue& v, std::string_view expected) {
    if (v.kind != JsonValue::Kind::Number) return std::unexpected(type_error(v, expected));
    double out = 0;
    auto [p, ec] = std::from_chars(v.text.data(), v.text.data() + v.text.size(), out);
    // Underflow to zero is harmless; overflow to infinity would not survive a write.
    if (ec == std::errc::result_out_of_range) {
        if (decimal_magnitude(v.text) < 0) return 0.0;
        return std::unexpected(range_error(v, expected));
    }
    if (ec != std::errc{} || p != v.text.data() + v.text.size() || !std::isfinite(out))
        return std::unexpected(range_error(v, expected));
    return out;
}

std::expected<bool, JsonError> read_bool(const JsonValue& v) {
    if (v.kind != JsonValue::Kind::Bool) return std::unexpected(type_error(v, "a boolean"));
    return v.boolean;
}

std::expected<std::string, JsonError> read_string(const JsonValue& v) {
    if (v.kind != JsonValue::Kind::String) return std::unexpected(type_error(v, "a string"));
    return v.text;
}

}  // namespace nv::settings
