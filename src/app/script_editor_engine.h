#pragma once
// The script engine as the script editor reaches it: stored texts, the compile check, the last
// errors, stores and test runs.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "node_editor/open_script.h"

namespace nv::scripting {
class ScriptEngine;
}

namespace nv::app {

class ScriptEditorEngine final : public node_editor::ScriptEnginePort {
public:
    explicit ScriptEditorEngine(std::shared_ptr<scripting::ScriptEngine> engine) : engine_(std::move(engine)) {}

    StoredScript request_for_cue(std::uint32_t cue_id, Deadline deadline) override;
    // Compiled in a state of the check's own: it answers at once, also while a script runs.
    std::optional<Validation> validate_script(const std::string& source, Deadline deadline) override;
    std::optional<std::string> script_last_error(std::uint32_t cue_id) override;
    void set_script(std::uint32_t cue_id, const std::string& source) override;
    std::optional<std::string> check_duplicate_event_handlers(const std::string& source) override;

    // Stores the text and waits (until the deadline) for the store to be written; false when it
    // was not.
    bool set_script_and_wait(std::uint32_t cue_id, const std::string& source, Deadline deadline);
    // A test run of the text as the cue's script.
    void run_from_editor(std::uint32_t cue_id, const std::string& source);
    // The engine's console lines and run errors (empty text: the error is gone), on its threads.
    void set_console_listener(std::function<void(const std::string&)> listener);
    void set_error_listener(std::function<void(std::uint32_t, const std::string&)> listener);

private:
    std::shared_ptr<scripting::ScriptEngine> engine_;
};

}  // namespace nv::app
