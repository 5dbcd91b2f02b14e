#include "mcp/json_rpc.h"

#include <charconv>
#include <cstdint>

#include "mcp/tool_args.h"
#include "settings/json_reader.h"

namespace nv::mcp {

using nlohmann::json;

json to_json(const settings::JsonValue& value) {
    using Kind = settings::JsonValue::Kind;
    switch (value.kind) {
        case Kind::Null:
            return nullptr;
        case Kind::Bool:
            return value.boolean;
        case Kind::String:
            return value.text;
        case Kind::Number: {
            if (value.integral) {
                const auto* begin = value.text.data();
                const auto* end = begin + value.text.size();
                if (value.text.starts_with('-')) {
                    std::int64_t n = 0;
                    if (auto [p, ec] = std::from_chars(begin, end, n); ec == std::errc() && p == end) return n;
                } else {
                    std::uint64_t n = 0;
                    if (auto [p, ec] = std::from_chars(begin, end, n); ec == std::errc() && p == end) return n;
                }
            }
            return number_value(value);
        }
        case Kind::Array: {
            json out = json::array();
            for (const auto& item : value.items) out.push_back(to_json(item));
            return out;
        }
        case Kind::Object: {
            json out = json::object();
            for (const auto& member : value.members) out[member.key] = to_json(member.value);
            return out;
        }
    }
    return nullptr;
}

json jsonrpc_result(json id, json result) {
    return {{"id", std::move(id)}, {"jsonrpc", "2.0"}, {"result", std::move(result)}};
}

json jsonrpc_error(json id, int code, std::string message) {
    return {{"error", {{"code", code}, {"message", std::move(message)}}}, {"id", std::move(id)}, {"jsonrpc", "2.0"}};
}

std::string serialize(const json& response) {
    try {
        return response.dump(-1, ' ', false, json::error_handler_t::replace);
    } catch (...) {
        return "{}";
    }
}

void append_json_string(std::string& out, std::string_view text) {
    // Long tool texts (a listing of thousands of cues) are the common case: copy runs of plain
    // bytes at once. Text that is not UTF-8 goes the library's way, which replaces bad bytes.
    if (!settings::valid_utf8(text)) {
        out += serialize(std::string(text));
        return;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    out.reserve(out.size() + text.size() + text.size() / 16 + 2);
    out.push_back('"');
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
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
            default:
                out += "\\u00";
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 15]);
        }
    }
    out.append(text.data() + run, text.size() - run);
    out.push_back('"');
}

}  // namespace nv::mcp
