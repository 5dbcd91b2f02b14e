// libFuzzer entry for one MCP session line: any UTF-8 text (what the session passes on) must give
// no answer or exactly one line of valid JSON, never a crash or a sanitizer report. The tools run
// against empty lists and no script engine.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "mcp/session.h"
#include "settings/json_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view line(reinterpret_cast<const char*>(data), size);
    if (!nv::settings::valid_utf8(line) || line.find('\n') != std::string_view::npos) return 0;
    static auto mode = std::make_shared<std::atomic<nv::mcp::McpMode>>(nv::mcp::McpMode::Advanced);
    nv::mcp::ToolContext ctx;
    ctx.cuelist = std::make_shared<nv::project::SharedCuelist>();
    ctx.setlist = std::make_shared<nv::project::SharedSetlist>();
    nv::mcp::Session session(ctx, mode);
    // Twice: the second call sees what the first one added.
    for (int i = 0; i < 2; ++i) {
        auto answer = session.handle_line(line);
        if (!answer) continue;
        if (answer->find('\n') != std::string::npos) std::abort();
        if (!nlohmann::json::accept(*answer)) std::abort();
    }
    return 0;
}
