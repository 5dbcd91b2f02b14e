#include "node_editor/history.h"

namespace nv::node_editor {

void set_editor_code(ScriptEditorPort& window, ScriptHistory& history, const std::string& text) {
    const std::string old_text = window.script_code();
    const std::optional<EditKey> key = history.pending_edit;
    history.pending_edit.reset();
    const bool merges = key && history.last_edit && *key == *history.last_edit && old_text == history.last_set_text;
    history.last_edit = key;
    history.last_set_text = text;
    if (!merges && text != old_text) {
        history.undo.push_back(old_text);
        while (history.undo.size() > HISTORY_DEPTH) history.undo.pop_front();
        history.redo.clear();
    }
    show_script_text(window, text);
    refresh_history_flags(window, history);
}

void show_script_text(ScriptEditorPort& window, const std::string& text) {
    window.set_editor_text(text);
    window.set_script_text(text);
    window.on_save_script(text, window.cue_id(), window.example_text());
}

void refresh_history_flags(ScriptEditorPort& window, const ScriptHistory& history) {
    window.set_can_undo(!history.undo.empty());
    window.set_can_redo(!history.redo.empty());
}

void reset_script_history(ScriptHistory& history) { history = ScriptHistory{}; }

}  // namespace nv::node_editor
