#include "mcp/json_rpc.h"

#include <algorithm>
#include <vector>

#include "settings/json_reader.h"

namespace nv::mcp {

using nlohmann::json;

namespace {

void write_as_sent(std::string& out, const settings::JsonValue& value) {
    using Kind = settings::JsonValue::Kind;
    switch (value.kind) {
        case Kind::Null:
            out += "null";
            return;
        case Kind::Bool:
            out += value.boolean ? "true" : "false";
            return;
        case Kind::Number:
            out += value.text;  // as the reader took it: valid JSON by its grammar
            return;
        case Kind::String:
            append_json_string(out, value.text);
            return;
        case Kind::Array: {
            out.push_back('[');
            for (std::size_t i = 0; i < value.items.size(); ++i) {
                if (i > 0) out.push_back(',');
                write_as_sent(out, value.items[i]);
            }
            out.push_back(']');
            return;
        }
        case Kind::Object: {
            std::vector<const settings::JsonMember*> members;
            members.reserve(value.members.size());
            for (const auto& member : value.members) members.push_back(&member);
            std::sort(members.begin(), members.end(), [](auto* a, auto* b) { return a->key < b->key; });
            out.push_back('{');
            for (std::size_t i = 0; i < members.size(); ++i) {
                if (i > 0) out.push_back(',');
                append_json_string(out, members[i]->key);
                out.push_back(':');
                write_as_sent(out, members[i]->value);
            }
            out.push_back('}');
            return;
        }
    }
}

}  // namespace

std::string id_text(const settings::JsonValue& id) {
    std::string out;
    write_as_sent(out, id);
    return out;
}

std::string jsonrpc_result(std::string_view id, std::string_view result) {
    std::string out;
    out.reserve(id.size() + result.size() + 32);
    out += "{\"id\":";
    out += id;
    out += ",\"jsonrpc\":\"2.0\",\"result\":";
    out += result;
    out += "}";
    return out;
}

std::string jsonrpc_error(std::string_view id, int code, std::string_view message) {
    std::string out = "{\"error\":{\"code\":" + std::to_string(code) + ",\"message\":";
    append_json_string(out, message);
    out += "},\"id\":";
    out += id;
    out += ",\"jsonrpc\":\"2.0\"}";
    return out;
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
