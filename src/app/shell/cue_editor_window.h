#pragma once
// The cue editor window as the retarget sees it: its track, link, playhead and markers are the
// window's properties. The window's editing view is not built yet.
#include <QQuickWindow>

#include "app/shell/weak_window.h"
#include "waveform/quick/cue_editor_retarget.h"

namespace nv::shell {

class QmlCueEditorView final : public waveform::quick::CueEditorView {
public:
    explicit QmlCueEditorView(QQuickWindow* window) : window_(window) {}

    bool exists() const override { return window_.get() != nullptr; }
    bool visible() const override { return exists() && window_.get()->isVisible(); }
    void set_linked_deck(int number) override { set("linked_deck", number); }
    void set_time(double seconds) override { set("playhead_seconds", seconds); }
    void set_index(int) override {}
    void set_title(const std::string& title) override { set("track_title", QString::fromStdString(title)); }
    void set_artist(const std::string& artist) override { set("track_artist", QString::fromStdString(artist)); }
    void set_frame_rate(double) override {}
    void set_length(double) override {}
    void clear_waveform_image() override {}
    void clear_overview_image() override {}
    void set_markers(std::vector<waveform::quick::CueEditorMarker>) override {}
    void set_rows(std::vector<waveform::quick::CueEditorRow>) override {}
    void request_redraw() override {
        if (auto* w = window_.get()) w->requestUpdate();
    }
    void show() override {
        if (auto* w = window_.get()) {
            w->show();
            w->requestUpdate();
        }
    }

private:
    void set(const char* name, const QVariant& value) {
        if (auto* w = window_.get()) w->setProperty(name, value);
    }
    Weak<QQuickWindow> window_;
};

}  // namespace nv::shell
