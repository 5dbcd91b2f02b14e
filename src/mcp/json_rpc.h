#pragma once
// JSON-RPC 2.0 responses in the session's output form: compact, members sorted by name.
#include <nlohmann/json.hpp>
#include <string>

#include "settings/json_reader.h"

namespace nv::mcp {

// A parsed value as nlohmann JSON (numbers as integers where they fit, else doubles).
nlohmann::json to_json(const settings::JsonValue& value);

nlohmann::json jsonrpc_result(nlohmann::json id, nlohmann::json result);
nlohmann::json jsonrpc_error(nlohmann::json id, int code, std::string message);

// One line without its line feed; invalid UTF-8 in stored texts becomes U+FFFD, and a value that
// cannot be written at all becomes "{}".
std::string serialize(const nlohmann::json& response);

// A string as a JSON string literal, escaped as serialize() does; appended to `out`.
void append_json_string(std::string& out, std::string_view text);

}  // namespace nv::mcp
