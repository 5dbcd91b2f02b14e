#pragma once
// Readers of the tools' arguments. Each gives the value or the text the tool answers with.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "settings/json_reader.h"

namespace nv::mcp {

std::expected<std::string, std::string> arg_track(const settings::JsonValue& args);
std::expected<std::uint64_t, std::string> arg_cue_id(const settings::JsonValue& args);
// Any JSON number as a double (out of range: infinite, or zero when too small); nothing when
// the member is missing or not a number.
std::optional<double> arg_number(const settings::JsonValue& args, std::string_view name);
const settings::JsonValue* arg_member(const settings::JsonValue& args, std::string_view name);

// The number written by a JSON number token.
double number_value(const settings::JsonValue& number);

// {value:.3}: fixed notation, three decimals; minus zero shows as zero.
std::string fixed3(double value);
inline double shown(double value) { return value == 0.0 ? 0.0 : value; }

}  // namespace nv::mcp
