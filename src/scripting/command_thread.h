#pragma once
// The script command thread: the one writer of the compiled scripts. It stores texts in the
// workbook, compiles them, activates the global script by running it, reloads everything from
// the workbook and answers validation and text requests, one command after the other.
#include <memory>

#include "core/channel.h"
#include "msg/script_command.h"
#include "scripting/engine_core.h"

namespace nv::scripting {

// Returns after Shutdown, or when the queue is empty and every sender is gone.
void compile_cue_scripts(core::Receiver<msg::ScriptCommand> commands, std::shared_ptr<EngineCore> core);

}  // namespace nv::scripting
