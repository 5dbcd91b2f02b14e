#pragma once
// The script event thread: runs a fired cue's compiled script, the editor's test runs and the
// global script's event functions, one event after the other.
#include <memory>

#include "core/channel.h"
#include "msg/script_event.h"
#include "scripting/engine_core.h"

namespace nv::scripting {

// Returns after Shutdown, or when the queue is empty and every sender is gone.
void dispatch_script_event(core::Receiver<msg::ScriptEvent> events, std::shared_ptr<EngineCore> core);

}  // namespace nv::scripting
