#pragma once
// What a tool call reaches, and what it ends with. Each session holds its own copy.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/channel.h"
#include "mcp/script_port.h"
#include "msg/deck_command.h"
#include "project/cuelist.h"
#include "project/setlist.h"

namespace nv::mcp {

struct ToolContext {
    std::shared_ptr<project::SharedCuelist> cuelist;
    std::shared_ptr<project::SharedSetlist> setlist;
    // The workbook the lists are saved to; while it is held, answers say nothing will be saved.
    std::filesystem::path project_file;
    std::shared_ptr<ScriptPort> scripts;                          // none: scripting is disabled
    std::optional<core::Sender<msg::DeckCommand>> deck_commands;  // none: no window refresh
    // The longest a tool waits for the script engine.
    std::chrono::milliseconds engine_wait{10'000};
};

struct ToolOutcome {
    std::string text;
    bool is_error = false;
};

inline ToolOutcome tool_error(std::string text) { return {std::move(text), true}; }

}  // namespace nv::mcp
