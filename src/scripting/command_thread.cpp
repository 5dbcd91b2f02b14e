#include "scripting/command_thread.h"

#include <fmt/format.h>

#include <mutex>
#include <shared_mutex>

#include "core/log.h"
#include "scripting/event_handlers.h"

namespace nv::scripting {

namespace {

constexpr std::string_view kPreviousStillActive = " (previous version still active)";

std::string chunk_name(std::uint32_t id) { return chunk_name_for(id); }

// Runs the global script's top level under the time limit, labelled "global".
std::expected<void, std::string> run_global_script(EngineCore& core, const ScriptStore::Entry& entry) {
    return core.vm->run(entry.second.function, context_for(msg::kGlobalScriptId));
}

void set_script(EngineCore& core, msg::script_command::SetScript& cmd) {
    const std::uint32_t id = cmd.cue_id;
    auto saved = core.sheet.update([&](ScriptTexts& texts) {
        texts[id] = cmd.source;
        return true;
    });
    if (!saved) log::error(kScriptingLog, "Failed to save script for cue {}: {}", id, saved.error().text);
    if (cmd.saved) cmd.saved->set_value(saved ? std::nullopt : std::optional<std::string>(saved.error().text));

    std::unique_lock lock(core.lock);
    ScriptStore::Entry* previous = core.store.active(id);
    if (previous != nullptr && previous->first == cmd.source) return;
    core.errors.clear(id);

    if (id == msg::kGlobalScriptId) {
        if (auto warning = check_duplicate_event_handlers(cmd.source)) {
            log::info(kScriptingLog, "Global script not activated: {}", *warning);
            core.errors.record(id, previous != nullptr ? *warning + std::string(kPreviousStillActive) : *warning);
            return;
        }
    }
    auto entry = core.store.obtain(cmd.source, chunk_name(id));
    if (!entry) {
        log::info(kScriptingLog, log::Subject::id(id), "Failed to compile Lua script for cue {}: {}", id,
                  entry.error());
        core.errors.record(id, previous != nullptr ? entry.error() + std::string(kPreviousStillActive) : entry.error());
        return;
    }
    core.store.assign(id, *entry);
    if (previous != nullptr) core.store.release(previous);

    if (id == msg::kGlobalScriptId) {
        clear_event_handlers(*core.vm);
        if (auto ran = run_global_script(core, **entry); !ran) {
            log::error(kScriptingLog, "Failed to run global script: {}", ran.error());
            core.errors.record(id, ran.error());
        }
    }
}

void reload_scripts(EngineCore& core, const msg::script_command::ReloadScripts& cmd) {
    auto texts = core.sheet.read();
    if (!texts) {
        // No workbook yet: nothing stored, nothing to change.
        if (!texts.error().missing) log::error(kScriptingLog, "Failed to read scripts sheet: {}", texts.error().text);
        return;
    }
    std::unique_lock lock(core.lock);
    core.store.clear();
    clear_event_handlers(*core.vm);
    core.errors.clear_all();
    load_extensions_lua(*core.vm, core.config_dir);

    for (std::uint32_t id : cmd.cue_ids) {
        auto row = texts->find(id);
        if (row == texts->end() || id == msg::kGlobalScriptId) continue;
        // An id listed twice keeps one use.
        if (core.store.active(id) != nullptr) continue;
        auto entry = core.store.obtain(row->second, chunk_name(id));
        if (!entry) {
            // Each cue on its own: a workbook of many broken scripts names every one.
            log::info(kScriptingLog, log::Subject::id(id), "Failed to compile Lua script for cue {} on load: {}", id,
                      entry.error());
            core.errors.record(id, entry.error());
            continue;
        }
        core.store.assign(id, *entry);
    }

    auto global = texts->find(msg::kGlobalScriptId);
    if (global == texts->end()) return;
    auto entry = core.store.obtain(global->second, chunk_name(msg::kGlobalScriptId));
    if (!entry) {
        log::info(kScriptingLog, "Failed to compile global script on load: {}", entry.error());
        core.errors.record(msg::kGlobalScriptId, entry.error());
    } else {
        core.store.assign(msg::kGlobalScriptId, *entry);
        if (auto ran = run_global_script(core, **entry); !ran) {
            log::error(kScriptingLog, "Failed to run global script on load: {}", ran.error());
            core.errors.record(msg::kGlobalScriptId, ran.error());
        }
    }
    if (auto warning = check_duplicate_event_handlers(global->second))
        core.errors.record(msg::kGlobalScriptId, *warning);
}

void validate_script(EngineCore& core, msg::script_command::ValidateScript& cmd) {
    msg::ValidationResult result;
    {
        std::shared_lock lock(core.lock);
        auto compiled = core.vm->check_compiles(cmd.source, "script");
        result =
            compiled ? msg::ValidationResult{true, "Script is valid"} : msg::ValidationResult{false, compiled.error()};
    }
    cmd.reply.set_value(std::move(result));
}

void delete_script(EngineCore& core, const msg::script_command::DeleteScript& cmd) {
    const std::uint32_t id = cmd.cue_id;
    auto deleted = core.sheet.update([&](ScriptTexts& texts) { return texts.erase(id) > 0; });
    if (!deleted && !deleted.error().missing)
        log::error(kScriptingLog, "Failed to delete script for cue {}: {}", id, deleted.error().text);
    core.errors.clear(id);
    std::unique_lock lock(core.lock);
    core.store.remove(id);
    if (id == msg::kGlobalScriptId) clear_event_handlers(*core.vm);
}

void get_script(EngineCore& core, msg::script_command::GetScript& cmd) {
    auto texts = core.sheet.read();
    std::optional<std::string> text;
    if (texts) {
        if (auto row = texts->find(cmd.cue_id); row != texts->end()) text = row->second;
    } else if (!texts.error().missing) {
        log::error(kScriptingLog, "Failed to load script for cue {}: {}", cmd.cue_id, texts.error().text);
    }
    cmd.reply.set_value(std::move(text));
}

}  // namespace

std::string chunk_name_for(std::uint32_t script_id) {
    return script_id == msg::kGlobalScriptId ? std::string("global.lua") : fmt::format("cue_{}.lua", script_id);
}

void compile_cue_scripts(core::Receiver<msg::ScriptCommand> commands, std::shared_ptr<EngineCore> core) {
    namespace cmd = msg::script_command;
    while (auto command = commands.recv()) {
        if (std::holds_alternative<cmd::Shutdown>(*command)) return;
        if (auto* c = std::get_if<cmd::SetScript>(&*command))
            set_script(*core, *c);
        else if (auto* c = std::get_if<cmd::ReloadScripts>(&*command))
            reload_scripts(*core, *c);
        else if (auto* c = std::get_if<cmd::ValidateScript>(&*command))
            validate_script(*core, *c);
        else if (auto* c = std::get_if<cmd::DeleteScript>(&*command))
            delete_script(*core, *c);
        else if (auto* c = std::get_if<cmd::GetScript>(&*command))
            get_script(*core, *c);
    }
}

}  // namespace nv::scripting
