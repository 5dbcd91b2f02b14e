#pragma once
// The script engine as one runtime: the sandboxed VM set up in its fixed order, the command
// thread and the event thread with their channels. Shared by the program as one handle; the
// last handle stops the event thread, then the command thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/channel.h"
#include "core/error.h"
#include "core/worker.h"
#include "msg/script_command.h"
#include "msg/script_event.h"
#include "scripting/builtin_libraries.h"
#include "scripting/engine_core.h"

namespace nv::scripting {

// The script API's native functions as the engine registers them by default.
std::vector<ApiFunction> default_script_api(const ApiHandles& handles);

struct ScriptEngineOptions {
    ScriptSheet sheet;
    // Where the output functions send.
    ScriptOutputs outputs;
    // Where extensions.lua is looked for; the user's configuration folder when unset.
    ConfigDirSource config_dir;
    // The script API's native functions, registered in order before the prelude runs.
    std::function<std::vector<ApiFunction>(const ApiHandles&)> api = default_script_api;
    // Loaded in order after the prelude: the integration libraries unless replaced.
    std::vector<BuiltinLibrary> libraries = builtin_libraries();
    VmOptions vm;
};

// The prelude: oscBool marks a value as an OSC boolean.
inline constexpr std::string_view kPrelude =
    "function oscBool(b) return { __osc = \"bool\", value = b and true or false } end";

// How long shutdown waits for each script thread to stop before it logs the thread and leaves it.
inline constexpr std::chrono::seconds kScriptThreadStopLimit{2};

// The reply did not come (the deadline passed or the command thread is gone).
struct NoAnswer {};

class ScriptEngine {
public:
    ~ScriptEngine();
    ScriptEngine(const ScriptEngine&) = delete;
    ScriptEngine& operator=(const ScriptEngine&) = delete;

    core::Sender<msg::ScriptEvent> events() const { return events_; }
    core::Sender<msg::ScriptCommand> commands() const { return commands_; }

    // Queues an event function call; dropped when the event thread has ended.
    void send_script_event(std::uint8_t deck, msg::ScriptEventKind event);

    // The stored text of a cue's script; waits for the command thread without a limit.
    std::optional<std::string> request_for_cue(std::uint32_t cue_id);
    std::expected<std::optional<std::string>, NoAnswer> request_for_cue(std::uint32_t cue_id,
                                                                        std::chrono::steady_clock::time_point deadline);
    // Compiles the text without running it; waits for the command thread without a limit.
    msg::ValidationResult validate_script(std::string source);
    std::optional<msg::ValidationResult> validate_script(std::string source,
                                                         std::chrono::steady_clock::time_point deadline);

    std::optional<std::string> script_last_error(std::uint32_t script_id) const;
    void set_error_listener(ErrorListener listener);
    void set_console_listener(ConsoleListener listener);

    // Stops the event thread, then the command thread; events queued before are still handled.
    // A thread that has not stopped within kScriptThreadStopLimit is logged and left running, so
    // the program always ends.
    void shutdown();

    // For the script API and tests.
    EngineCore& core() { return *core_; }

private:
    friend std::expected<std::shared_ptr<ScriptEngine>, core::Error> create_lua_vm(ScriptEngineOptions options);
    ScriptEngine() = default;

    std::shared_ptr<EngineCore> core_;
    core::Sender<msg::ScriptEvent> events_;
    core::Sender<msg::ScriptCommand> commands_;
    core::Worker event_thread_;
    core::Worker command_thread_;
    // Ready once each thread's body has returned.
    std::future<void> event_thread_ended_;
    std::future<void> command_thread_ended_;
};

// Creates the VM (libraries, API, prelude, built-in libraries, extensions.lua, in that order)
// and starts both threads. Failures of script content are logged and creation goes on.
std::expected<std::shared_ptr<ScriptEngine>, core::Error> create_lua_vm(ScriptEngineOptions options);

}  // namespace nv::scripting
