#pragma once
// The script editor's undo history of whole texts, and the one path by which the graph editor
// puts a new text into the Code tab.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "node_editor/script_editor_port.h"

namespace nv::node_editor {

inline constexpr std::size_t HISTORY_DEPTH = 100;

// A typed edit: keystrokes into the same field of the same node make one undo step.
struct EditKey {
    std::int32_t node_id = 0;
    std::int32_t value_index = 0;
    std::uint8_t target = 0;  // 0 the value text, 1 the name
    bool operator==(const EditKey&) const = default;
};

struct ScriptHistory {
    std::deque<std::string> undo;  // oldest first
    std::deque<std::string> redo;  // oldest first
    std::string last_set_text;
    std::optional<EditKey> pending_edit;
    std::optional<EditKey> last_edit;
    // The opened script's graph was fitted to the canvas once: later visits of the Graph tab keep
    // the person's zoom and pan.
    bool graph_fitted = false;
};

// Puts a new script text into the editor and records the previous one as an undo step.
void set_editor_code(ScriptEditorPort& window, ScriptHistory& history, const std::string& text);
// Puts a text into the Code tab as if typed there, so the window validates it.
void show_script_text(ScriptEditorPort& window, const std::string& text);
void refresh_history_flags(ScriptEditorPort& window, const ScriptHistory& history);
void reset_script_history(ScriptHistory& history);

}  // namespace nv::node_editor
