#pragma once
// The MCP server as the program builds it: the shared cue list and setlist, the UI thread's
// deck-command channel and the script engine behind the tools' small interface.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/channel.h"
#include "mcp/server.h"
#include "msg/deck_command.h"
#include "project/cuelist.h"
#include "project/setlist.h"
#include "scripting/script_engine.h"

namespace nv::app {

// The script engine as the MCP tools reach it.
std::shared_ptr<mcp::ScriptPort> mcp_script_port(std::shared_ptr<scripting::ScriptEngine> engine);

// Builds the server and sets the mode of the `mcp_mode` setting (Disabled starts nothing);
// `report_fault` hears why the listener could not start, and "" once it runs; `project_file` is
// the workbook the lists are saved to.
std::shared_ptr<mcp::McpServer> start_mcp_server(std::shared_ptr<project::SharedCuelist> cuelist,
                                                 std::shared_ptr<project::SharedSetlist> setlist,
                                                 core::Sender<msg::DeckCommand> deck_commands,
                                                 std::shared_ptr<scripting::ScriptEngine> engine,
                                                 std::uint8_t mcp_mode,
                                                 std::function<void(const std::string&)> report_fault = {},
                                                 std::filesystem::path project_file = {});

}  // namespace nv::app
