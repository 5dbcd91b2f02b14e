#include "waveform/quick/cue_editor_retarget.h"

#include "core/hash.h"
#include "core/log.h"

namespace nv::waveform::quick {
namespace {

constexpr const char* kTarget = "NembraViewer3";

bool blank(const std::string& s) { return s.find_first_not_of(" \t\r\n\f\v") == std::string::npos; }

}  // namespace

CueEditorRetarget::CueEditorRetarget(std::shared_ptr<CueEditorView> view, waveform::WaveformRenderers bank,
                                     CueEditorPorts ports)
    : view_(std::move(view)), bank_(std::move(bank)), ports_(std::move(ports)) {}

void CueEditorRetarget::retarget(bool linked, std::size_t deck, const std::string& title, const std::string& artist,
                                 const std::string& key) {
    if (!view_ || !view_->exists()) return;
    const double fps = ports_.frame_rate ? ports_.frame_rate() : 30.0;
    if (!state_.title.empty() && state_.title != title && ports_.save_project)
        ports_.save_project("cue editor retarget");
    state_.linked_deck = linked ? std::optional(deck) : std::nullopt;
    state_.title = title;

    view_->set_linked_deck(linked ? static_cast<int>(deck) + 1 : 0);
    view_->set_time(-1.0);
    view_->set_title(title);
    view_->set_artist(artist);
    view_->set_frame_rate(fps);
    view_->set_index(-1);
    auto markers = ports_.markers ? ports_.markers(title) : std::vector<CueEditorMarker>{};
    view_->set_length(0.0);
    view_->clear_waveform_image();
    view_->clear_overview_image();

    bank_.remember_track_key(0, "");
    bank_.unload_track(0);
    if (!key.empty()) {
        if (auto e = bank_.load_waveform(0, key))
            log::write(log::Level::Info, kTarget, "Cue editor: no cached waveform for " + title + ": " + e->text);
        bank_.reload_beatgrid(0);
    }
    view_->set_markers(std::move(markers));
    view_->set_rows(ports_.rows ? ports_.rows(title, fps) : std::vector<CueEditorRow>{});
    if (ports_.set_redraw_flag) ports_.set_redraw_flag();
    if (view_->visible())
        view_->request_redraw();
    else
        view_->show();
}

void CueEditorRetarget::data_arrived(const std::string& key, bool waveform) {
    if (!view_ || !view_->exists()) return;
    const std::string title = state_.title;
    if (title.empty() || core::md5_hex(title) != key) return;
    if (waveform) {
        if (auto e = bank_.load_waveform(0, key))
            log::write(log::Level::Error, kTarget, "Cue editor: failed to load arrived waveform: " + e->text);
        view_->clear_overview_image();
        view_->set_length(0.0);
    }
    bank_.reload_beatgrid(0);
    redraw();
}

bool CueEditorRetarget::on_close() {
    if (ports_.save_project) ports_.save_project("cue editor close");
    return true;
}

void CueEditorRetarget::redraw() {
    if (ports_.set_redraw_flag) ports_.set_redraw_flag();
    if (view_ && view_->exists()) view_->request_redraw();
}

void CueEditorRetarget::open_deck(int deck, const std::string& title, const std::string& artist,
                                  const std::string& key) {
    if (deck < 1 || deck > 6) return;
    retarget(true, static_cast<std::size_t>(deck - 1), title, artist, key);
}

void CueEditorRetarget::open_setlist_track(const std::string& title, const std::array<std::string, 6>& deck_titles,
                                           const std::array<std::string, 6>& deck_artists,
                                           const std::function<std::string(std::size_t)>& deck_keys) {
    if (blank(title)) return;
    for (std::size_t d = 0; d < 6; ++d)
        if (deck_titles[d] == title) {
            retarget(true, d, title, deck_artists[d], deck_keys ? deck_keys(d) : std::string());
            return;
        }
    retarget(false, 0, title, "", core::md5_hex(title));
}

void CueEditorRetarget::link_deck(int deck, const std::string& title, const std::string& artist,
                                  const std::string& key) {
    if (deck < 1 || deck > 6) {
        state_.linked_deck.reset();
        return;
    }
    open_deck(deck, title, artist, key);
}

}  // namespace nv::waveform::quick
