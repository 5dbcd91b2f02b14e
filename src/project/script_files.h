#pragma once
// Loading a Lua file into the script editor and saving the editor's text to a file. The loaded
// text goes into the editor, which submits it through its own save-script action; the saved file
// is a plain copy of the editor's text.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "project/file_dialogs.h"

namespace nv::project {

// What the file tasks use of the script editor window; the UI implements it.
class ScriptEditor {
public:
    virtual ~ScriptEditor() = default;
    virtual std::int64_t cue_id() const = 0;  // -1 for the global script
    virtual std::string example_text() const = 0;
    // Replaces the code text and recolours it.
    virtual void set_script_text(const std::string& text) = 0;
    // The editor's save-script action: validates the text and shows the outcome.
    virtual void on_save_script(const std::string& code, std::int64_t cue_id, const std::string& example) = 0;
    virtual void set_message_line(const std::string& text) = 0;
};

// Leading U+FEFF removed (any number), CR LF and lone CR made LF, each tab four spaces.
std::string normalize_loaded_script(std::string_view text);

// The proposed file name's stem from the editor's title: trimmed, every character other than a
// letter, digit, space, "-" or "_" replaced by "_", "script" when nothing is left.
std::string script_file_stem(std::string_view title);

void import_lua_script(std::weak_ptr<ScriptEditor> editor, std::shared_ptr<FileDialogs> dialogs);
// `code` is the editor's text when the action started; later edits are not saved.
void export_lua_script(std::string stem, std::string code, std::weak_ptr<ScriptEditor> editor,
                       std::shared_ptr<FileDialogs> dialogs);

}  // namespace nv::project
