#include "project/text_util.h"

#include <fmt/format.h>
#include <locale.h>
#include <stdlib.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <ctime>

namespace nv::project {

bool is_valid_utf8(std::string_view text) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto len = static_cast<int64_t>(text.size());
    for (int64_t i = 0; i < len;) {
        UChar32 c;
        // U8_NEXT works on int32 offsets; walk in windows so long texts are checked whole.
        const int32_t window = static_cast<int32_t>(std::min<int64_t>(len - i, 1 << 30));
        int32_t j = 0;
        U8_NEXT(s + i, j, window, c);
        if (c < 0) return false;
        i += j;
    }
    return true;
}

std::optional<double> parse_decimal(std::string_view text) {
    // Checked by hand first: strtod alone would also take "inf", "nan", hex and leading spaces.
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++exp_digits;
        if (exp_digits == 0) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
    const std::string copy(text);
    return strtod_l(copy.c_str(), nullptr, c_locale);
}

std::string file_extension(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    if (name == "..") return {};
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    std::string ext = name.substr(dot + 1);
    return is_valid_utf8(ext) ? ext : std::string{};
}

}  // namespace nv::project

namespace nv::project {

namespace {

// The first characters a spreadsheet takes as the start of a formula.
constexpr std::string_view kFormulaStarts = "=+-@\t\r";
// Those plus the guard itself, for the files we read back.
constexpr std::string_view kGuardedStarts = "=+-@\t\r'";

std::string guarded_field(std::string_view text, std::string_view guarded) {
    std::string field;
    // push_back, not `= "'"`: GCC 12 reports a false -Wrestrict on assigning a literal then appending.
    if (!text.empty() && guarded.find(text.front()) != std::string_view::npos) field.push_back('\'');
    field += text;
    if (field.find_first_of(",\"\n\r") == std::string::npos) return field;
    std::string out = "\"";
    for (const char c : field) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

}  // namespace

std::string csv_quote_field(std::string_view text) { return guarded_field(text, kFormulaStarts); }

std::string csv_round_trip_field(std::string_view text) { return guarded_field(text, kGuardedStarts); }

std::string_view csv_unguarded_field(std::string_view field) {
    if (field.size() >= 2 && field.front() == '\'' && kGuardedStarts.find(field[1]) != std::string_view::npos)
        field.remove_prefix(1);
    return field;
}

std::string quoted_path(const std::filesystem::path& path) {
    const std::string& raw = path.native();
    const bool utf8 = is_valid_utf8(raw);
    std::string out = "\"";
    for (const char ch : raw) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (c < 0x20 || c == 0x7F)
                    out += fmt::format("\\u{{{:x}}}", c);
                else if (c >= 0x80 && !utf8)
                    out += fmt::format("\\x{:02X}", c);
                else
                    out.push_back(ch);
        }
    }
    out += '"';
    return out;
}

std::string local_file_stamp(std::time_t when) {
    std::tm tm{};
    localtime_r(&when, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d_%H%M%S", &tm);
    return buf;
}

}  // namespace nv::project
