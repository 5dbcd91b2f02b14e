#pragma once
// The program's windows from start to exit: made once and wired to the engine, the deck-command
// task and the 30 ms refresh on the UI thread, and the saved layout put back after the main
// window is shown.
#include <QTimer>
#include <expected>
#include <memory>
#include <string>

#include "app/app.h"
#include "app/shell/cue_list_actions.h"
#include "app/shell/script_editor_actions.h"
#include "app/shell/deck_command_task.h"
#include "app/shell/qt_screen_port.h"
#include "app/shell/ui_port.h"
#include "app/shell/ui_refresh_tick.h"
#include "app/shell/window_set.h"
#include "app/shell/windows/cue_editor_window.h"
#include "controller/bridge_deck_views.h"
#include "deck/deck_commands.h"
#include "waveform/quick/deck_waveforms.h"
#include "waveform/quick/waveform_bank.h"

class QQmlEngine;

namespace nv::shell {

class ProgramWindows {
public:
    // `quit` ends the UI loop. The windows are hidden until the caller shows the main window.
    static std::expected<std::unique_ptr<ProgramWindows>, std::string> start(app::App& engine, QQmlEngine& qml,
                                                                             QtUiPort& ui_port,
                                                                             std::function<void()> quit);
    ~ProgramWindows();

    WindowSet& windows() { return *windows_; }
    QQuickWindow* main_window() const { return windows_->window(WindowId::Main); }

    // Schedules the saved windows' return on the UI loop (when the setting is on and some were saved).
    void restore_saved_windows();
    // Stops the refresh and the deck commands (the exit path, before the saves).
    void stop();

private:
    ProgramWindows() = default;
    // start()'s steps, one per window or concern (program_windows.cpp).
    struct StartSteps;

    app::App* engine_ = nullptr;
    std::unique_ptr<WindowSet> windows_;
    std::shared_ptr<QtScreenPort> screens_;
    std::shared_ptr<controller::BridgeDeckViews> views_;
    std::shared_ptr<const CueListPorts> cue_list_;
    std::shared_ptr<const ScriptEditorPorts> script_editor_;
    std::shared_ptr<waveform::quick::CueEditorRetarget> cue_editor_;
    std::function<void(const std::string&)> cue_editor_refresh_;
    std::function<void()> cue_editor_tick_;
    std::unique_ptr<deck::DeckCommandHandler> handler_;
    std::unique_ptr<DeckCommandTask> task_;
    std::unique_ptr<UiRefreshTick> tick_;
    QTimer refresh_;
    waveform::quick::WaveformBanks banks_;
    // The windows' views of the banks above (copies share their renderers).
    std::unique_ptr<waveform::quick::WaveformBank> main_bank_, monitor_bank_;
    std::array<std::unique_ptr<waveform::quick::WaveformBank>, 6> deck_banks_;
    std::unique_ptr<waveform::quick::WaveformBank> cue_editor_bank_;
    std::unique_ptr<CueEditorSnap> cue_editor_snap_;
};

}  // namespace nv::shell
