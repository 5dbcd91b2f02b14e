#include "scripting/script_engine.h"

#include <future>

#include "core/log.h"
#include "scripting/command_thread.h"
#include "scripting/event_thread.h"
#include "settings/config_dir.h"

namespace nv::scripting {

namespace {

constexpr std::string_view kNoValidationResult = "Failed to receive validation result";

// Joins the worker once its body has returned before the deadline; otherwise logs it and lets it
// run on unowned. True when it was joined.
bool join_by(core::Worker& worker, std::future<void>& ended, std::chrono::steady_clock::time_point deadline) {
    if (!worker.joinable()) return true;
    if (ended.valid() && ended.wait_until(deadline) != std::future_status::ready) {
        log::error(kScriptingLog, "The {} thread did not stop within {} s; leaving it running", worker.name(),
                   kScriptThreadStopLimit.count());
        worker.detach();
        return false;
    }
    worker.join();
    return true;
}

template <typename T>
std::optional<T> take_reply(std::future<T>& reply, std::optional<std::chrono::steady_clock::time_point> deadline) {
    if (deadline && reply.wait_until(*deadline) != std::future_status::ready) return std::nullopt;
    try {
        return reply.get();
    } catch (const std::future_error&) {
        return std::nullopt;  // the command was dropped unanswered
    }
}

}  // namespace

std::expected<std::shared_ptr<ScriptEngine>, core::Error> create_lua_vm(ScriptEngineOptions options) {
    auto event_channel = core::make_channel<msg::ScriptEvent>();
    auto command_channel = core::make_channel<msg::ScriptCommand>();

    auto vm = LuaVm::create(options.vm);
    if (!vm) return std::unexpected(vm.error());
    auto core = std::make_shared<EngineCore>(std::shared_ptr<LuaVm>(std::move(*vm)));
    core->sheet = std::move(options.sheet);
    core->outputs = std::move(options.outputs);
    core->handles = ApiHandles{&core->console, &core->in_deck_selected, &core->outputs};
    core->config_dir = options.config_dir ? std::move(options.config_dir) : ConfigDirSource(settings::user_config_dir);
    LuaVm& lua = *core->vm;

    if (options.api) {
        const auto functions = options.api(core->handles);
        if (auto registered = lua.register_functions(functions); !registered)
            return std::unexpected(core::Error{"cannot register the script API: " + registered.error()});
    }
    if (auto prelude = lua.run_text(kPrelude, "oscBool"); !prelude)
        log::error(kScriptingLog, "Failed to define oscBool: {}", prelude.error());
    lua.make_builtin("oscBool");
    for (const auto& library : options.libraries) {
        if (auto loaded = lua.load_global(library.name, library.text, library.name + ".lua", true); !loaded)
            log::error(kScriptingLog, "Failed to load the bundled {} extension: {}", library.name, loaded.error());
    }
    load_extensions_lua(lua, core->config_dir);

    std::shared_ptr<ScriptEngine> engine(new ScriptEngine());
    engine->core_ = core;
    engine->events_ = std::move(event_channel.sender);
    engine->commands_ = std::move(command_channel.sender);
    std::promise<void> event_ended, command_ended;
    engine->event_thread_ended_ = event_ended.get_future();
    engine->command_thread_ended_ = command_ended.get_future();
    engine->event_thread_ = core::Worker("script-events", [rx = std::move(event_channel.receiver), core,
                                                           ended = std::move(event_ended)](std::stop_token) mutable {
        dispatch_script_event(std::move(rx), std::move(core));
        ended.set_value();
    });
    engine->command_thread_ = core::Worker("script-commands", [rx = std::move(command_channel.receiver), core,
                                                               ended = std::move(command_ended)](std::stop_token) mutable {
        compile_cue_scripts(std::move(rx), std::move(core));
        ended.set_value();
    });
    return engine;
}

ScriptEngine::~ScriptEngine() { shutdown(); }

void ScriptEngine::shutdown() {
    if (events_.valid()) (void)events_.send(msg::ScriptEvent{std::nullopt, msg::script_event::Shutdown{}});
    if (commands_.valid()) (void)commands_.send(msg::script_command::Shutdown{});
    const auto deadline = std::chrono::steady_clock::now() + kScriptThreadStopLimit;
    const bool events_joined = join_by(event_thread_, event_thread_ended_, deadline);
    const bool commands_joined = join_by(command_thread_, command_thread_ended_, deadline);
    events_.reset();
    commands_.reset();
    // No Lua runs any more: let go of the outputs, so the network thread and the MIDI worker can
    // end while other holders still keep this handle. A thread left running keeps them (the
    // network thread and the MIDI worker end on their own stop requests).
    if (core_ && events_joined && commands_joined) core_->outputs = {};
}

void ScriptEngine::send_script_event(std::uint8_t deck, msg::ScriptEventKind event) {
    (void)events_.send(msg::ScriptEvent{deck, std::move(event)});
}

std::optional<std::string> ScriptEngine::request_for_cue(std::uint32_t cue_id) {
    msg::script_command::GetScript command{cue_id, {}};
    auto reply = command.reply.get_future();
    (void)commands_.send(std::move(command));
    return take_reply(reply, std::nullopt).value_or(std::nullopt);
}

std::expected<std::optional<std::string>, NoAnswer> ScriptEngine::request_for_cue(
    std::uint32_t cue_id, std::chrono::steady_clock::time_point deadline) {
    msg::script_command::GetScript command{cue_id, {}};
    auto reply = command.reply.get_future();
    (void)commands_.send(std::move(command));
    auto answer = take_reply(reply, deadline);
    if (!answer) return std::unexpected(NoAnswer{});
    return std::move(*answer);
}

msg::ValidationResult ScriptEngine::validate_script(std::string source) {
    msg::script_command::ValidateScript command{{}, std::move(source)};
    auto reply = command.reply.get_future();
    (void)commands_.send(std::move(command));
    return take_reply(reply, std::nullopt).value_or(msg::ValidationResult{false, std::string(kNoValidationResult)});
}

std::optional<msg::ValidationResult> ScriptEngine::validate_script(std::string source,
                                                                   std::chrono::steady_clock::time_point deadline) {
    msg::script_command::ValidateScript command{{}, std::move(source)};
    auto reply = command.reply.get_future();
    (void)commands_.send(std::move(command));
    return take_reply(reply, deadline);
}

std::optional<std::string> ScriptEngine::script_last_error(std::uint32_t script_id) const {
    return core_->errors.last_error(script_id);
}

void ScriptEngine::set_error_listener(ErrorListener listener) { core_->errors.set_listener(std::move(listener)); }

void ScriptEngine::set_console_listener(ConsoleListener listener) { core_->console.set(std::move(listener)); }

}  // namespace nv::scripting
