#pragma once
// The engine of the program, without a window: every runtime in start order. A start that fails
// at one step returns its error after the runtimes started before it have stopped, and runs no
// later step; at the end the members go in reverse order, so shutdown mirrors start-up.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/crash_report.h"
#include "app/logging.h"
#include "app/project_autosave.h"
#include "app/save_all.h"
#include "app/settings_window.h"
#include "app/shared_records.h"
#include "app/track_log_queue.h"
#include "app/update_client.h"
#include "audio/audio_host.h"
#include "bus/mediator.h"
#include "core/channel.h"
#include "core/error.h"
#include "core/guarded.h"
#include "deck/processing.h"
#include "deck/shared_deck_state.h"
#include "deck/subscribers.h"
#include "mcp/server.h"
#include "midi/midi_host.h"
#include "msg/deck_command.h"
#include "msg/network_command.h"
#include "msg/script_command.h"
#include "net/network_handle.h"
#include "project/cuelist.h"
#include "project/project_transfer.h"
#include "project/setlist.h"
#include "project/workbook.h"
#include "settings/settings.h"
#include "waveform/video_out/shared_state.h"
#include "web/chat_state.h"

namespace nv::midi {
struct MidiManager;
}  // namespace nv::midi
namespace nv::scripting {
class ScriptEngine;
}

namespace nv::app {

// Who hears, on the MIDI worker's thread, that a learn (action, deck) bound a control; empty: nobody.
using MidiLearnListener = core::Guarded<std::function<void(int action, int deck)>>;

// Lets a test watch the steps: `before` may fail a step (the start then ends there), `stopped`
// hears each started runtime end.
struct StartProbe {
    std::function<std::optional<core::Error>(std::string_view step)> before;
    std::function<void(std::string_view step)> stopped;
};

// The steps that own threads, sockets or files, in start order.
inline constexpr std::string_view kStartSteps[] = {
    "crash reports", "logging", "update client", "settings", "event bus",     "local YRP reader",
    "network",       "audio",   "MIDI",          "project",  "script engine", "YRP processing",
};

// One started part: it stops when reset or when the App goes, and tells the probe.
template <typename T>
class Stage {
public:
    Stage() = default;
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;
    ~Stage() { reset(); }

    void set(std::string_view name, T value, const StartProbe* probe) {
        reset();
        value_.emplace(std::move(value));
        name_ = name;
        probe_ = probe;
    }
    void reset() {
        if (!value_) return;
        value_.reset();
        if (probe_ && probe_->stopped) probe_->stopped(name_);
    }
    explicit operator bool() const { return value_.has_value(); }
    T& operator*() { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }

private:
    std::optional<T> value_;
    std::string_view name_;
    const StartProbe* probe_ = nullptr;
};

struct AppOptions {
    StartProbe probe;
    // How the event-bus subscribers reach the windows; none for a headless engine. Windows that do
    // not exist yet are skipped, so the subscribers can run from the moment the bus exists.
    std::shared_ptr<deck::UiPort> ui;
    std::function<const char*(const char*)> getenv = [](const char* name) { return std::getenv(name); };
};

class App {
public:
    // Everything up to and including the first Apply and the YRP processing thread.
    static std::expected<std::unique_ptr<App>, core::Error> start(AppOptions options);

    App(const App&) = delete;
    App& operator=(const App&) = delete;
    ~App();

    // The saves of the exit path, in their fixed order; the files that could not be written.
    std::vector<std::string> save_on_exit();

    const settings::Settings& initial_settings() const { return initial_; }
    // Where the daily log files go (relative to the working folder without a configuration folder).
    const std::filesystem::path& log_folder() const { return log_folder_; }
    std::string project_name() const;
    const std::filesystem::path& project_file() const { return project_file_; }
    // Why the existing project.ods could not be read at start; empty when it was read or was
    // missing. Until the person chooses to replace it, no writer touches the file.
    const std::string& unreadable_project() const { return unreadable_project_; }
    // The person chose to replace that file: this session's setlist, cue list and project name
    // are written now (the old file moved to backups/ first). The sheets that were not saved.
    std::vector<std::string> replace_unreadable_project();
    // What the main window says about project.ods (not saved, open in LibreOffice), heard on the
    // save thread whenever it changes.
    void on_project_notice(std::function<void(const ProjectSaveNotice&)> listener);
    std::shared_ptr<SharedSettings> shared_settings() const { return settings_; }
    std::shared_ptr<SharedState> shared_state() const { return state_; }
    TrackLogQueue& track_log() { return *track_log_; }
    // The LAN chat's state, shared by the chat window, the receive path and Apply.
    std::shared_ptr<web::SharedChatState> chat() const { return chat_; }
    const deck::SharedDeckState& deck_state() const { return *decks_; }
    // What an import hands the script engine: drop the compiled scripts and compile these cues'
    // and the global script from the workbook again. Does nothing once the engine has stopped.
    project::ReloadScripts script_reloader() const;
    // The card helper's service (for the windows' Video page and rendering setup); none when its
    // thread could not start.
    waveform::video_out::VideoOut* video_out();
    // The MCP server: its mode changes on every Apply; the exit path stops it before the saves.
    std::shared_ptr<mcp::McpServer> mcp_server() const { return mcp_; }
    // Starts the "geo" thread (once); it runs until the App goes or location access is refused.
    void spawn_geolocation_thread();

    // What the windows' handlers and the UI thread's tasks take from the engine.
    struct UiLinks {
        std::shared_ptr<deck::SharedDeckState> decks;
        std::shared_ptr<SharedSettings> settings;
        std::shared_ptr<SharedState> state;
        std::shared_ptr<project::ProjectMeta> project_meta;
        std::shared_ptr<project::SharedSetlist> setlist;
        std::shared_ptr<project::SharedCuelist> cuelist;
        std::shared_ptr<web::SharedChatState> chat;
        std::shared_ptr<bus::Mediator> mediator;
        std::optional<core::Sender<msg::NetworkCommand>> network;
        std::optional<core::Sender<msg::ScriptCommand>> scripts;
        std::optional<core::Sender<msg::DeckCommand>> deck_commands;
        std::optional<core::Sender<msg::DeckCommand>> time_display;
        std::shared_ptr<deck::NdiDeckOutput> ndi;
        // The MIDI side (learn requests) and the listener its learns are reported to.
        midi::MidiManager* midi = nullptr;
        std::shared_ptr<MidiLearnListener> midi_learned;
        std::shared_ptr<scripting::ScriptEngine> script_engine;
        // What the Settings window lists and the running state its page actions read.
        std::shared_ptr<audio::AudioHost> audio_host;
        std::shared_ptr<midi::MidiHost> midi_host;
        std::shared_ptr<net::NetworkShared> network_shared;
        std::shared_ptr<waveform::video_out::VideoOutShared> video_out;
        // Queued to the video-out supervisor; false once it has ended.
        std::function<bool(waveform::video_out::VideoOutCommand)> video_out_command;
        // Kept by the App for the whole run; its outcomes run on the check's thread.
        UpdateClient* update_client = nullptr;
        // Told what an import's write of the workbook let go of a person's additions: the
        // workbook's saves report it to the main window.
        std::function<void(project::DroppedAdditions)> dropped_additions;
    };
    UiLinks ui_links() const;
    // What the Settings window's Apply works on: every running service, the LAN chat (re-keyed on
    // each Apply) and the MCP server. The window side fills in its own two steps.
    SettingsWindowContext settings_window_context();
    // The UI thread's two receivers, handed over once.
    std::optional<core::Receiver<msg::DeckCommand>> take_deck_commands() {
        return std::exchange(deck_commands_rx_, {});
    }
    std::optional<core::Receiver<msg::DeckCommand>> take_time_display() { return std::exchange(time_display_rx_, {}); }

private:
    App() = default;

    struct Parts;
    AppOptions options_;
    settings::Settings initial_;
    std::filesystem::path settings_file_, project_file_, state_file_, log_folder_;
    std::string unreadable_project_;
    std::shared_ptr<deck::SharedDeckState> decks_ = std::make_shared<deck::SharedDeckState>();
    std::shared_ptr<SharedSettings> settings_ = std::make_shared<SharedSettings>();
    std::shared_ptr<SharedState> state_ = std::make_shared<SharedState>();
    std::shared_ptr<project::ProjectMeta> project_meta_;
    // The workbook as one document: its save thread and the exit use this one object.
    std::shared_ptr<project::LiveWorkbook> workbook_;
    std::shared_ptr<project::SharedSetlist> setlist_ = std::make_shared<project::SharedSetlist>();
    std::shared_ptr<project::SharedCuelist> cuelist_ = std::make_shared<project::SharedCuelist>();
    std::unique_ptr<TrackLogQueue> track_log_ = std::make_unique<TrackLogQueue>();
    std::shared_ptr<web::SharedChatState> chat_ = std::make_shared<web::SharedChatState>();
    std::optional<core::Receiver<msg::DeckCommand>> deck_commands_rx_;
    std::optional<core::Sender<msg::DeckCommand>> deck_commands_tx_;
    std::optional<core::Receiver<msg::DeckCommand>> time_display_rx_;
    std::optional<core::Sender<msg::DeckCommand>> time_display_tx_;
    std::shared_ptr<mcp::McpServer> mcp_;
    std::shared_ptr<MidiLearnListener> midi_learned_ = std::make_shared<MidiLearnListener>();
    // The runtimes, in start order; the App's end stops them in reverse.
    std::unique_ptr<Parts> parts_;
};

}  // namespace nv::app
