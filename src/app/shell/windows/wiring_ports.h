#pragma once
// What every window's wiring is handed, and the helpers for the arguments of QML signals that
// several windows share.
#include <QString>
#include <QVariant>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/app.h"
#include "app/shell/cue_list_filter.h"
#include "app/shell/deck_actions.h"
#include "app/shell/deck_source_rows.h"
#include "app/shell/screen_port.h"
#include "app/shell/script_editor_actions.h"
#include "app/shell/window_set.h"
#include "msg/script_command.h"
#include "project/chat_export.h"
#include "project/file_dialogs.h"
#include "project/project_transfer.h"
#include "project/track_log.h"
#include "settings/config_dir.h"
#include "web/chat_state.h"

namespace nv::shell {

struct WiringPorts {
    DeckActionPorts deck;
    std::shared_ptr<app::SharedSettings> settings;
    std::optional<core::Sender<msg::NetworkCommand>> network;
    std::optional<core::Sender<msg::ScriptCommand>> scripts;
    // Opens the script editor on a cue's script (track, cue id, label); unset: the Cue List
    // opens the Script Editor window.
    std::function<void(const std::string&, std::uint32_t, const std::string&)> open_cue_script;
    // The Script Editor's handlers (script_editor_window.h); unset: its menu entry only shows it.
    std::shared_ptr<ScriptEditorPorts> script_editor;
    // What the main window's close records the windows through.
    std::shared_ptr<ScreenPort> screens;
    // Ends the UI loop.
    std::function<void()> quit;
    // A deck window (index 0-5) is about to be shown: bring what the handler keeps for it up to date.
    std::function<void(std::size_t)> deck_window_shown;
    // The file the layout choice is written to at once (the state saver writes state.json).
    std::filesystem::path settings_path;
    // The source rows the main and deck windows share (wire_deck_actions makes them when unset).
    std::shared_ptr<DeckSourceRows> source_rows;
    // The file actions: the dialogs they ask through, the project they move, the logs the data
    // window exports. Without dialogs the actions are not wired.
    std::shared_ptr<project::FileDialogs> dialogs;
    std::shared_ptr<project::ProjectFiles> project_files;
    std::optional<std::filesystem::path> track_log = project::track_log_path();
    std::optional<std::filesystem::path> chat_log = project::chat_log_path();
    // Dialogs shown over one window (the Actions window's exports); unset: `dialogs`.
    std::function<std::shared_ptr<project::FileDialogs>(QQuickWindow*)> dialogs_over;
    // The LAN chat, whose lock the chat log's deletion holds, and the folder holding cache/.
    std::shared_ptr<web::SharedChatState> chat;
    std::optional<std::filesystem::path> config_dir = settings::user_config_dir();
    // The track the Set List's selection narrows the Cue List to.
    std::shared_ptr<CueListFilter> cue_list_filter = std::make_shared<CueListFilter>();
    // Shows the Cue List's rows for the current filter.
    std::function<void()> refresh_cue_list;
    // MIDI learn for the MIDI Mapping window, and where the worker reports each learn.
    midi::MidiManager* midi = nullptr;
    std::shared_ptr<app::MidiLearnListener> midi_learned;
    // Fills the Settings window before it shows.
    std::function<void()> load_settings_window;
};

// A QML signal's argument as text and as an integer.
inline QString text(const QVariant& v) { return v.toString(); }
inline int integer(const QVariant& v) { return v.toInt(); }

}  // namespace nv::shell
