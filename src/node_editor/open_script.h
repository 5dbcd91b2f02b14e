#pragma once
// Pointing the script editor at a cue's script or the global script: hand the shown script back
// to the engine, fetch and check the requested one, fill the window and show it.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "node_editor/history.h"
#include "node_editor/script_editor_port.h"

namespace nv::node_editor {

// What opening a script needs of the script engine. Cue ids are the engine's: the global script
// is GLOBAL_SCRIPT_ID. A request past its deadline has no answer.
class ScriptEnginePort {
public:
    enum class Stored : std::uint8_t { Text, None, NoAnswer };
    struct StoredScript {
        Stored state = Stored::NoAnswer;
        std::string text;
    };
    struct Validation {
        bool ok = false;
        std::string message;
    };
    using Deadline = std::chrono::steady_clock::time_point;

    virtual ~ScriptEnginePort() = default;
    virtual StoredScript request_for_cue(std::uint32_t cue_id, Deadline deadline) = 0;
    // Nothing when no answer came before the deadline.
    virtual std::optional<Validation> validate_script(const std::string& source, Deadline deadline) = 0;
    virtual std::optional<std::string> script_last_error(std::uint32_t cue_id) = 0;
    // Replaces a cue's script; sent without waiting for an answer.
    virtual void set_script(std::uint32_t cue_id, const std::string& source) = 0;
    virtual std::optional<std::string> check_duplicate_event_handlers(const std::string& source) = 0;
};

// How long opening a script waits for each engine answer, so a stuck engine cannot freeze the UI.
inline constexpr std::chrono::seconds ENGINE_ANSWER_WAIT{5};

struct OpenScriptRequest {
    std::int32_t cue_id = -1;  // -1: the global script
    std::string title;
    std::string context;
    std::string example;
    float width = 700;
    float height = 500;
};

// The text the editor opened or last handed to the engine: the shown script is handed back only
// when it differs, so an editor that could not load its script never overwrites it.
struct OpenedScript {
    std::string synced_text;
};

OpenScriptRequest cue_script_request(std::int32_t cue_id, std::string title, std::string context);
OpenScriptRequest global_script_request();
std::string_view cue_script_template();
std::string_view global_script_template();

// The engine's cue id for the editor's (-1 is the global script).
std::uint32_t engine_cue_id(std::int32_t editor_cue_id);

// The check the editor shows: the compile check, and for the global script (-1) an event
// function defined twice, which turns a script that compiles into a warning.
ScriptEnginePort::Validation check_script(ScriptEnginePort& engine, const std::string& code, std::int64_t cue_id,
                                          std::chrono::steady_clock::duration wait = ENGINE_ANSWER_WAIT);

void open_script_editor(ScriptEditorPort& window, ScriptHistory& history, ScriptEnginePort& engine,
                        OpenedScript& opened, const OpenScriptRequest& request,
                        std::chrono::steady_clock::duration wait = ENGINE_ANSWER_WAIT);

}  // namespace nv::node_editor
