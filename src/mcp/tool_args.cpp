#include "mcp/tool_args.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>

#include "mcp/white_space.h"

namespace nv::mcp {

const settings::JsonValue* arg_member(const settings::JsonValue& args, std::string_view name) {
    if (args.kind != settings::JsonValue::Kind::Object) return nullptr;
    return args.find(name);
}

std::expected<std::string, std::string> arg_track(const settings::JsonValue& args) {
    const auto* track = arg_member(args, "track");
    if (!track || track->kind != settings::JsonValue::Kind::String)
        return std::unexpected(std::string("`track` is required and must be a string"));
    if (trim_white_space(track->text).empty()) return std::unexpected(std::string("`track` must not be empty"));
    return track->text;
}

std::expected<std::uint64_t, std::string> arg_cue_id(const settings::JsonValue& args) {
    const auto* id = arg_member(args, "cue_id");
    std::uint64_t value = 0;
    if (id && id->kind == settings::JsonValue::Kind::Number && id->integral && !id->text.starts_with('-')) {
        const auto* end = id->text.data() + id->text.size();
        const auto [ptr, ec] = std::from_chars(id->text.data(), end, value);
        if (ec == std::errc() && ptr == end) return value;
    }
    return std::unexpected(std::string("`cue_id` is required and must be a non-negative integer"));
}

double number_value(const settings::JsonValue& number) {
    double value = 0.0;
    const auto* begin = number.text.data();
    const auto* end = begin + number.text.size();
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: the exponent's sign tells which.
        const auto e = number.text.find_first_of("eE");
        const bool tiny = e != std::string::npos && e + 1 < number.text.size() && number.text[e + 1] == '-';
        const bool negative = number.text.starts_with('-');
        if (tiny) return negative ? -0.0 : 0.0;
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    return value;
}

std::optional<double> arg_number(const settings::JsonValue& args, std::string_view name) {
    const auto* member = arg_member(args, name);
    if (!member || member->kind != settings::JsonValue::Kind::Number) return std::nullopt;
    return number_value(*member);
}

std::string fixed3(double value) { return fmt::format("{:.3f}", shown(value)); }

}  // namespace nv::mcp
