#pragma once
// Every 30 ms the windows are brought up to the engine's deck state: times, progress, tempo,
// beat, overviews, the live timecode and Timecode B. Only what changed is written, hidden pop-out
// windows are skipped, and a tick with nothing new writes nothing.
#include <QImage>
#include <QWindow>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/shell/weak_window.h"
#include "controller/app_bridge.h"
#include "core/channel.h"
#include "core/clock.h"
#include "deck/shared_deck_state.h"
#include "msg/deck_command.h"

namespace nv::shell {

struct RefreshTargets {
    Weak<controller::AppBridge> main, monitor, overlay;
    std::array<Weak<controller::AppBridge>, 6> deck_bridges;
    std::array<Weak<QWindow>, 6> deck_windows;
    Weak<QWindow> overlay_window;
    // Properties timecode_text, selected_deck, deck_count, timecode_active.
    Weak<QWindow> timecode_b;
};

// A deck's new overview image, or none when its waveform has not changed since the last call.
using OverviewSource = std::function<std::optional<QImage>(std::size_t index)>;

// The cue editor following its linked deck: called at the end of each tick.
using CueEditorFollow = std::function<void()>;

// A deck's play position for its renderers, given when it changed.
using PositionSink = std::function<void(std::size_t index, double seconds)>;

class UiRefreshTick {
public:
    UiRefreshTick(std::shared_ptr<const deck::SharedDeckState> decks,
                  std::optional<core::Receiver<msg::DeckCommand>> time_display, RefreshTargets targets,
                  OverviewSource overviews = {}, CueEditorFollow follow = {}, PositionSink positions = {});

    void tick();
    void set_follow(CueEditorFollow follow) { follow_ = std::move(follow); }
    // The time the main window's refresh clock takes (the system's steady clock by default).
    void set_clock(const core::Clock& clock) { clock_ = &clock; }
    // Per deck: the time shows what remains instead of what has played.
    bool remaining(std::size_t index) const { return remaining_.at(index); }

private:
    std::shared_ptr<const deck::SharedDeckState> decks_;
    std::optional<core::Receiver<msg::DeckCommand>> time_display_;
    RefreshTargets t_;
    OverviewSource overviews_;
    CueEditorFollow follow_;
    PositionSink positions_;
    const core::Clock* clock_ = &core::system_clock();
    std::array<double, 6> last_positions_;
    std::array<bool, 6> remaining_{};
    QString last_live_text_;
    std::array<QString, 6> last_deck_texts_;
    std::array<double, 6> last_bpms_{};
    // Per deck: the clock time the downbeat fade of its Monitor card, and of its deck window, began
    // at; NaN while none runs.
    std::array<double, 6> monitor_fades_, deck_window_fades_;
};

}  // namespace nv::shell
