#pragma once
// Which track the cue editor shows and keeping it current: pointing it at a track (from a deck,
// a setlist row or a deck link), reloading its waveform or beatgrid when that data arrives for
// its track, and saving the project when it closes. UI thread only.
#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "controller/cue_editor_cues.h"
#include "waveform/bank.h"

namespace nv::waveform::quick {

using CueEditorMarker = controller::CueMarker;
using CueEditorRow = controller::CueRow;

// The cue editor window as these operations see it. Calls are made only while exists() is true.
class CueEditorView {
public:
    virtual ~CueEditorView() = default;
    // The window still exists and this runs on its event loop.
    virtual bool exists() const = 0;
    virtual bool visible() const = 0;
    virtual void set_linked_deck(int number) = 0;  // 1-6, 0 = none
    virtual void set_time(double seconds) = 0;
    // The selected cue's id (-1: none).
    virtual void set_index(int index) = 0;
    virtual void set_title(const std::string& title) = 0;
    virtual void set_artist(const std::string& artist) = 0;
    virtual void set_frame_rate(double fps) = 0;
    virtual void set_length(double seconds) = 0;
    virtual void clear_waveform_image() = 0;
    virtual void clear_overview_image() = 0;
    virtual void set_markers(std::vector<CueEditorMarker> markers) = 0;
    virtual void set_rows(std::vector<CueEditorRow> rows) = 0;
    // What the edits read back: the frame rate shown, the markers as the window holds them.
    virtual double frame_rate() const = 0;
    virtual std::vector<CueEditorMarker> markers() const = 0;
    // Scrolls the detail view so that the time is in its middle.
    virtual void center_on_time(double seconds) = 0;
    virtual void request_redraw() = 0;
    // Shows the window and records it as open in the saved window state.
    virtual void show() = 0;
};

struct CueEditorState {
    std::optional<std::size_t> linked_deck;
    std::string title;
};

struct CueEditorPorts {
    std::function<double()> frame_rate;
    // The title's cues from the cue list (read lock), in display order.
    std::function<std::vector<CueEditorMarker>(const std::string& title)> markers;
    std::function<std::vector<CueEditorRow>(const std::string& title, double fps)> rows;
    // Asks for the project to be saved (the save thread writes; this returns at once).
    std::function<void(std::string_view reason)> save_project;
    // The editor's redraw flag, consumed by its view.
    std::function<void()> set_redraw_flag;
};

class CueEditorRetarget {
public:
    CueEditorRetarget(std::shared_ptr<CueEditorView> view, waveform::WaveformRenderers bank, CueEditorPorts ports);

    void retarget(bool linked, std::size_t deck, const std::string& title, const std::string& artist,
                  const std::string& key);
    // Waveform or beatgrid data arrived for `key`.
    void data_arrived(const std::string& key, bool waveform);
    // Saves and answers that the window is to be hidden (always true).
    bool on_close();

    // Open deck n (1-6) in the editor with its displayed title, artist and stored key.
    void open_deck(int deck, const std::string& title, const std::string& artist, const std::string& key);
    // A setlist row: the first deck whose title equals it, else unlinked with the title's key; a
    // blank title opens nothing. `deck_keys` gives a deck's stored key.
    void open_setlist_track(const std::string& title, const std::array<std::string, 6>& deck_titles,
                            const std::array<std::string, 6>& deck_artists,
                            const std::function<std::string(std::size_t)>& deck_keys);
    // Link to deck n; a number outside 1-6 only clears the link.
    void link_deck(int deck, const std::string& title, const std::string& artist, const std::string& key);

    const CueEditorState& state() const { return state_; }
    std::optional<std::size_t> linked_deck() const { return state_.linked_deck; }
    void redraw();

private:
    std::shared_ptr<CueEditorView> view_;
    waveform::WaveformRenderers bank_;
    CueEditorPorts ports_;
    CueEditorState state_;
};

}  // namespace nv::waveform::quick
