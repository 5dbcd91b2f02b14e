#pragma once
// The Cue Editor window's wiring: which track it shows (the retarget, from a deck, a Set List row,
// its "Link" chooser or the linked deck's next track), its waveform and table edits through
// cue_editor_actions, its close (save, then hide), and the refresh tick's step while it is shown
// (the linked deck's playhead, the overview picture, the length of a track just opened).
#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/shell/cue_list_actions.h"
#include "app/shell/window_set.h"
#include "deck/shared_deck_state.h"
#include "waveform/quick/cue_editor_retarget.h"

namespace nv::shell {

// The window's `editor`: the one call whose answer the window waits for.
class CueEditorSnap : public QObject {
    Q_OBJECT

public:
    using Snap = std::function<float(float seconds, bool snap)>;
    explicit CueEditorSnap(QObject* parent = nullptr) : QObject(parent) {}
    void set_snap(Snap snap) { snap_ = std::move(snap); }
    // The time a dragged marker stands at: the nearest beat when snap is asked for.
    Q_INVOKABLE double snap_time(double seconds, bool snap) const;

private:
    Snap snap_;
};

struct CueEditorWiring {
    std::shared_ptr<const CueListPorts> cue_list;
    waveform::WaveformRenderers bank;
    // The frame rate new tracks are shown with; the project save with its reason; a deck's stored
    // track key (index 0-5; empty: none).
    std::function<double()> frame_rate;
    std::function<void(std::string_view reason)> save_project;
    std::function<std::string(std::size_t)> deck_key;
    // The Cue List's script action, which the editor's table shares.
    std::function<void(const std::string&, std::uint32_t, const std::string&)> open_cue_script;
    // Redraws the detail view's bank.
    std::function<void()> redraw;
    std::shared_ptr<const deck::SharedDeckState> decks;
};

struct CueEditorWired {
    std::shared_ptr<waveform::quick::CueEditorRetarget> retarget;
    // Refills markers and rows for `title` when the editor shows it.
    std::function<void(const std::string& title)> refresh;
    // The refresh tick's step.
    std::function<void()> tick;
};

CueEditorWired wire_cue_editor_window(WindowSet& set, const CueEditorWiring& wiring);

}  // namespace nv::shell
