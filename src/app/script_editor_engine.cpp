#include "app/script_editor_engine.h"

#include <future>

#include "scripting/event_handlers.h"
#include "scripting/lua_vm.h"
#include "scripting/script_engine.h"

namespace nv::app {

ScriptEditorEngine::StoredScript ScriptEditorEngine::request_for_cue(std::uint32_t cue_id, Deadline deadline) {
    auto stored = engine_->request_for_cue(cue_id, deadline);
    if (!stored) return {Stored::NoAnswer, {}};
    if (!*stored) return {Stored::None, {}};
    return {Stored::Text, std::move(**stored)};
}

std::optional<ScriptEditorEngine::Validation> ScriptEditorEngine::validate_script(const std::string& source,
                                                                                  Deadline) {
    // The engine's own check takes the VM lock, which a running script holds for up to its limit.
    auto compiled = scripting::LuaVm::check_compiles_alone(source, "script");
    if (compiled) return Validation{true, "Script is valid"};
    return Validation{false, std::move(compiled.error())};
}

std::optional<std::string> ScriptEditorEngine::script_last_error(std::uint32_t cue_id) {
    return engine_->script_last_error(cue_id);
}

void ScriptEditorEngine::set_script(std::uint32_t cue_id, const std::string& source) {
    (void)engine_->commands().send(msg::script_command::SetScript{cue_id, source, std::nullopt});
}

std::optional<std::string> ScriptEditorEngine::check_duplicate_event_handlers(const std::string& source) {
    return scripting::check_duplicate_event_handlers(source);
}

bool ScriptEditorEngine::set_script_and_wait(std::uint32_t cue_id, const std::string& source, Deadline deadline) {
    msg::script_command::SetScript command{cue_id, source, std::promise<std::optional<std::string>>()};
    auto outcome = command.saved->get_future();
    if (!engine_->commands().send(std::move(command))) return false;
    if (outcome.wait_until(deadline) != std::future_status::ready) return false;
    try {
        return !outcome.get().has_value();
    } catch (const std::future_error&) {
        return false;  // dropped unanswered: the command thread has ended
    }
}

void ScriptEditorEngine::run_from_editor(std::uint32_t cue_id, const std::string& source) {
    (void)engine_->events().send(msg::ScriptEvent{std::nullopt, msg::script_event::RunFromEditor{source, cue_id}});
}

void ScriptEditorEngine::set_console_listener(std::function<void(const std::string&)> listener) {
    engine_->set_console_listener(std::move(listener));
}

void ScriptEditorEngine::set_error_listener(std::function<void(std::uint32_t, const std::string&)> listener) {
    engine_->set_error_listener(std::move(listener));
}

}  // namespace nv::app
