#include "mcp/session.h"

#include <algorithm>

#include "mcp/call_tool.h"
#include "mcp/icon.h"
#include "mcp/json_rpc.h"
#include "mcp/tool_catalogue.h"
#include "mcp/white_space.h"
#include "settings/json_reader.h"

namespace nv::mcp {
namespace {

using nlohmann::json;

constexpr std::string_view kAdvancedInstructions =
    "Nembra Viewer (Advanced mode). Add, list, update and delete cues and setlist entries, and attach Lua scripts to "
    "cues. Deletions are permanent and are not undoable from the app, so confirm with the user before removing "
    "anything.";
constexpr std::string_view kSimpleInstructions =
    "Nembra Viewer (Simple mode). Add cues to the cuelist and tracks to the setlist, and list what's already there. "
    "Existing entries cannot be changed, deleted or renamed.";

// The fixed part of the "initialize" answer, written once: the icon makes it the largest.
const std::string& server_info_text() {
    static const std::string text = serialize(
        {{"name", "nembra-viewer"},
         {"title", "Nembra Viewer Pro"},
         {"version", "0.0.0"},
         {"icons",
          json::array({{{"src", icon_data_uri()}, {"mimeType", "image/png"}, {"sizes", json::array({"256x256"})}}})}});
    return text;
}

// The answer to "initialize", members in the output order, around the text written once.
std::string initialize_answer(std::string_view id, const settings::JsonValue* params, McpMode mode) {
    std::string version = "2024-11-05";
    if (params && params->kind == settings::JsonValue::Kind::Object)
        if (const auto* v = params->find("protocolVersion"); v && v->kind == settings::JsonValue::Kind::String)
            version = v->text;
    const auto& info = server_info_text();
    std::string out;
    out.reserve(info.size() + version.size() + 512);
    out += "{\"id\":";
    out += id;
    out += ",\"jsonrpc\":\"2.0\",\"result\":{\"capabilities\":{\"tools\":{}},\"instructions\":";
    out += serialize(mode == McpMode::Advanced ? kAdvancedInstructions : kSimpleInstructions);
    out += ",\"protocolVersion\":";
    out += serialize(version);
    out += ",\"serverInfo\":";
    out += info;
    out += "}}";
    return out;
}

// The answer to "tools/call", written directly: a tool text can be hundreds of kilobytes.
std::string tool_answer(std::string_view id, const ToolOutcome& outcome) {
    std::string out;
    out.reserve(outcome.text.size() + id.size() + 128);
    out += "{\"id\":";
    out += id;
    out += ",\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":";
    append_json_string(out, outcome.text);
    out += ",\"type\":\"text\"}],\"isError\":";
    out += outcome.is_error ? "true" : "false";
    out += "}}";
    return out;
}

}  // namespace

std::string Session::overlong_answer() {
    return jsonrpc_error(kNullId, -32700, "Parse error: line longer than " + std::to_string(kMaxLineBytes) + " bytes");
}

std::optional<std::string> Session::handle_line(std::string_view line) {
    const McpMode mode = mode_->load(std::memory_order_relaxed);
    const auto text = trim_white_space(line);
    if (text.empty()) return std::nullopt;
    auto parsed = settings::parse_json(text);
    if (!parsed) return jsonrpc_error(kNullId, -32700, "Parse error: " + parsed.error().text());
    const auto& request = *parsed;
    if (request.kind != settings::JsonValue::Kind::Object) return std::nullopt;
    const auto* id_value = request.find("id");
    if (!id_value) return std::nullopt;  // a notification: neither run nor answered
    const auto* method_value = request.find("method");
    std::string_view method;
    if (method_value && method_value->kind == settings::JsonValue::Kind::String) method = method_value->text;
    const auto* params = request.find("params");
    const std::string id = id_text(*id_value);

    if (method == "ping") return jsonrpc_result(id, "{}");
    if (method == "initialize") return initialize_answer(id, params, mode);
    if (method == "tools/list") {
        json tools = tools_simple();
        if (mode == McpMode::Advanced)
            for (auto& tool : tools_advanced()) tools.push_back(std::move(tool));
        return jsonrpc_result(id, serialize({{"tools", std::move(tools)}}));
    }
    if (method == "tools/call") {
        std::string_view name;
        const settings::JsonValue* args = nullptr;
        if (params && params->kind == settings::JsonValue::Kind::Object) {
            if (const auto* n = params->find("name"); n && n->kind == settings::JsonValue::Kind::String) name = n->text;
            args = params->find("arguments");
        }
        settings::JsonValue no_arguments;
        no_arguments.kind = settings::JsonValue::Kind::Object;
        const auto outcome = call_tool(name, args ? *args : no_arguments, mode, ctx_);
        return tool_answer(id, outcome);
    }
    return jsonrpc_error(id, -32601, "Method not found: " + std::string(method));
}

std::expected<void, std::string> serve_session(platform::LocalStream& stream, Session& session, IdleWatch* idle) {
    std::string line;       // the part of the current line read so far
    bool skipping = false;  // the current line passed the cap: dropped up to its line feed
    char buffer[8192];

    auto answer = [&](std::string response) -> std::expected<void, std::string> {
        response.push_back('\n');
        if (auto written = stream.write_all(response); !written) return std::unexpected(written.error().text());
        return {};
    };
    auto handle = [&](std::string_view text) -> std::expected<void, std::string> {
        if (!settings::valid_utf8(text)) return std::unexpected(std::string(kInvalidUtf8));
        if (idle) idle->line_started();
        auto response = session.handle_line(text);
        if (idle) idle->line_done();
        if (response) return answer(std::move(*response));
        return {};
    };
    auto overlong = [&] {
        if (idle) idle->line_done();
        return answer(Session::overlong_answer());
    };
    auto append = [&](std::string_view part) {
        const std::size_t needed = line.size() + part.size();
        // Grows by doubling, but never past the cap, so a line at the cap costs its size once.
        if (needed > line.capacity()) line.reserve(std::min(std::max(needed, 2 * line.capacity()), kMaxLineBytes));
        line.append(part);
    };

    for (;;) {
        auto read = stream.read(buffer, sizeof buffer);
        if (!read) return std::unexpected(read.error().text());
        if (*read == 0) break;
        std::string_view chunk(buffer, *read);
        while (!chunk.empty()) {
            const auto lf = chunk.find('\n');
            const auto part = chunk.substr(0, lf);
            chunk.remove_prefix(lf == std::string_view::npos ? chunk.size() : lf + 1);
            if (!skipping && line.size() + part.size() > kMaxLineBytes) {
                skipping = true;
                std::string().swap(line);
            }
            if (lf == std::string_view::npos) {
                if (!skipping) append(part);
                break;
            }
            std::expected<void, std::string> done;
            if (skipping) {
                skipping = false;
                done = overlong();
            } else if (line.empty()) {
                done = handle(part);
            } else {
                append(part);
                done = handle(line);
                line.clear();
                if (line.capacity() > sizeof buffer) std::string().swap(line);
            }
            if (!done) return done;
        }
    }
    // The end of input: a last line without its line feed is still a line.
    if (skipping) return overlong();
    if (!line.empty()) return handle(line);
    return {};
}

}  // namespace nv::mcp
