#pragma once
// JSON-RPC 2.0 responses in the session's output form: compact, members sorted by name.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "settings/json_reader.h"

namespace nv::mcp {

// A request's id written back as the client sent it: numbers keep their text (a client matches
// 1e999999999 or a 10,000-digit id by what it wrote), objects are written with sorted members.
std::string id_text(const settings::JsonValue& id);
inline constexpr std::string_view kNullId = "null";

// A whole answer around an id from id_text() and a result already written as JSON.
std::string jsonrpc_result(std::string_view id, std::string_view result);
std::string jsonrpc_error(std::string_view id, int code, std::string_view message);

// One line without its line feed; invalid UTF-8 in stored texts becomes U+FFFD, and a value that
// cannot be written at all becomes "{}".
std::string serialize(const nlohmann::json& response);

// A string as a JSON string literal, escaped as serialize() does; appended to `out`.
void append_json_string(std::string& out, std::string_view text);

}  // namespace nv::mcp
