#pragma once
// What the engine's two threads share: the VM, the compiled scripts behind the scripting engine
// lock, the errors, the console and the workbook's scripts sheet.
#include <atomic>
#include <memory>
#include <shared_mutex>

#include "scripting/extensions.h"
#include "scripting/lua_vm.h"
#include "scripting/script_errors.h"
#include "scripting/script_outputs.h"
#include "scripting/script_sheet.h"
#include "scripting/script_store.h"

namespace nv::scripting {

struct EngineCore {
    explicit EngineCore(std::shared_ptr<LuaVm> lua) : vm(lua), store(std::move(lua)) {}

    // First, so the native functions' handles outlive the VM.
    ScriptOutputs outputs;
    ApiHandles handles;
    std::shared_ptr<LuaVm> vm;
    // The scripting engine lock: the command thread writes the store, the event thread and
    // validation read it. Taken before the error store's and the listeners' locks.
    std::shared_mutex lock;
    ScriptStore store;
    ScriptErrorStore errors;
    ConsoleSlot console;
    // True while onDeckSelected runs, so setLiveDeck cannot make it loop.
    std::atomic<bool> in_deck_selected{false};
    ScriptSheet sheet;
    ConfigDirSource config_dir;
};

// The chunk name of a script id: "global.lua" or "cue_<id>.lua".
std::string chunk_name_for(std::uint32_t script_id);

}  // namespace nv::scripting
