#include "app/shell/windows/cue_editor_window.h"

#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include "app/shell/cue_editor_actions.h"
#include "app/shell/cue_editor_follow.h"
#include "app/shell/signal_hook.h"
#include "app/shell/weak_window.h"
#include "app/shell/windows/wiring_ports.h"
#include "controller/app_bridge.h"
#include "controller/cue_marker_model.h"
#include "controller/cue_row_model.h"
#include "core/hash.h"
#include "core/log.h"
#include "waveform/quick/overview_qimage.h"

namespace nv::shell {

double CueEditorSnap::snap_time(double seconds, bool snap) const {
    return snap_ ? static_cast<double>(snap_(static_cast<float>(seconds), snap)) : 0.0;
}

namespace {

using controller::CueMarkerModel;
using controller::CueRowModel;
using waveform::quick::CueEditorMarker;
using waveform::quick::CueEditorRow;

template <typename Model>
Model* owned_model(QQuickWindow* window, const char* property) {
    if (!window) return nullptr;
    if (auto* model = qobject_cast<Model*>(window->property(property).value<QObject*>())) return model;
    auto* model = new Model(window);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    window->setProperty(property, QVariant::fromValue<QObject*>(model));
    return model;
}

// The window's properties as the retarget and the edits see them; both models are refilled in
// place, so a view of an unchanged row (and a label being typed) survives.
class QmlCueEditorView final : public waveform::quick::CueEditorView {
public:
    QmlCueEditorView(QQuickWindow* window, std::function<void()> redraw)
        : window_(window),
          markers_(owned_model<CueMarkerModel>(window, "cue_markers")),
          rows_(owned_model<CueRowModel>(window, "cue_rows")),
          redraw_(std::move(redraw)) {}

    bool exists() const override { return window_.get() && markers_ && rows_; }
    bool visible() const override { return exists() && window_.get()->isVisible(); }
    void set_linked_deck(int number) override { set("linked_deck", number); }
    void set_time(double seconds) override { set("playhead_time", seconds); }
    void set_index(int index) override { set("selected_cue_id", index); }
    void set_title(const std::string& title) override { set("track_name", QString::fromStdString(title)); }
    void set_artist(const std::string& artist) override { set("track_detail", QString::fromStdString(artist)); }
    void set_frame_rate(double fps) override { set("fps", fps); }
    void set_length(double seconds) override { set("duration", seconds); }
    // The detail view draws the bank's renderer itself; it has no picture to drop.
    void clear_waveform_image() override {}
    void clear_overview_image() override { set("overview_image", QImage()); }
    void set_markers(std::vector<CueEditorMarker> markers) override {
        if (exists()) markers_->set_rows(markers);
    }
    void set_rows(std::vector<CueEditorRow> rows) override {
        if (exists()) rows_->set_rows(rows);
    }
    double frame_rate() const override { return exists() ? window_.get()->property("fps").toDouble() : 30.0; }
    std::vector<CueEditorMarker> markers() const override { return exists() ? markers_->rows() : std::vector<CueEditorMarker>{}; }
    void center_on_time(double seconds) override {
        if (exists()) QMetaObject::invokeMethod(window_.get(), "center_on_time", Q_ARG(QVariant, QVariant(seconds)));
    }
    void request_redraw() override {
        if (redraw_) redraw_();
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
    QPointer<CueMarkerModel> markers_;
    QPointer<CueRowModel> rows_;
    std::function<void()> redraw_;
};

std::string text_of(const QVariant& v) { return text(v).toStdString(); }

// The length the view spans: the track's, else past the last cue; 0 without a track.
double shown_length(const waveform::WaveformRenderers& bank, const std::vector<CueEditorMarker>& markers,
                    bool has_title) {
    if (!has_title) return 0.0;
    double length = 0.0;
    bank.with_renderer(0, [&](const waveform::WaveformRenderer& r) {
        if (r.track) length = r.track->span_seconds();
    });
    if (length > 0.0) return length;
    double last = 0.0;
    for (const auto& m : markers) last = std::max(last, double(m.time));
    return last + 60.0;
}

}  // namespace

CueEditorWired wire_cue_editor_window(WindowSet& set, const CueEditorWiring& wiring) {
    QQuickWindow* window = set.window(WindowId::CueEditor);
    const Weak<QQuickWindow> weak(window);
    auto view = std::make_shared<QmlCueEditorView>(window, wiring.redraw);
    auto bank = wiring.bank;
    // Loads reach the editor's renderer while its window is hidden; its view takes the slot over
    // (reloading the remembered key) when it shows.
    if (!bank.has_renderer(0)) bank.create_renderer(0);

    waveform::quick::CueEditorPorts editor_ports;
    editor_ports.frame_rate = wiring.frame_rate;
    const auto cuelist = wiring.cue_list ? wiring.cue_list->cuelist : nullptr;
    editor_ports.markers = [cuelist](const std::string& title) {
        return cuelist ? controller::collect_cue_markers(cue_editor::track_cues(*cuelist, title))
                       : std::vector<CueEditorMarker>{};
    };
    editor_ports.rows = [cuelist](const std::string& title, double fps) {
        return cuelist ? controller::build_cue_editor_rows(cue_editor::track_cues(*cuelist, title),
                                                           QString::fromStdString(title), fps)
                       : std::vector<CueEditorRow>{};
    };
    editor_ports.save_project = wiring.save_project;
    editor_ports.set_redraw_flag = wiring.redraw;
    auto retarget = std::make_shared<waveform::quick::CueEditorRetarget>(view, bank, std::move(editor_ports));
    const std::weak_ptr<waveform::quick::CueEditorRetarget> weak_retarget = retarget;

    auto ports = std::make_shared<cue_editor::Ports>();
    ports->cue_list = wiring.cue_list;
    ports->view = view;
    ports->track = [weak_retarget] {
        auto r = weak_retarget.lock();
        return r ? r->state().title : std::string();
    };
    ports->beat_markers = [bank] {
        controller::BeatMarkers markers;
        bank.with_renderer(0, [&](const waveform::WaveformRenderer& r) { markers = r.beat_markers; });
        return markers;
    };

    if (auto* snap = qobject_cast<CueEditorSnap*>(window->property("editor").value<QObject*>()))
        snap->set_snap([ports](float t, bool on) { return cue_editor::snap_time(*ports, t, on); });

    on_signal(window, "add_cue", [ports](const QVariantList& a) { cue_editor::add_cue(*ports, a.value(0).toFloat()); });
    on_signal(window, "move_cue", [ports](const QVariantList& a) {
        cue_editor::move_cue(*ports, integer(a.value(0)), a.value(1).toFloat());
    });
    on_signal(window, "rename_cue", [ports](const QVariantList& a) {
        cue_editor::rename_cue(*ports, integer(a.value(1)), text_of(a.value(2)));
    });
    on_signal(window, "set_cue_beat", [ports](const QVariantList& a) {
        cue_editor::set_cue_beat(*ports, integer(a.value(1)), text_of(a.value(2)));
    });
    on_signal(window, "set_cue_timecode", [ports](const QVariantList& a) {
        cue_editor::set_cue_timecode(*ports, integer(a.value(1)), text_of(a.value(2)));
    });
    on_signal(window, "set_cue_beat_sync", [ports](const QVariantList& a) {
        cue_editor::set_cue_beat_sync(*ports, integer(a.value(1)), a.value(2).toBool());
    });
    on_signal(window, "delete_cue",
              [ports](const QVariantList& a) { cue_editor::delete_cue(*ports, integer(a.value(1))); });
    on_signal(window, "edit_cue_script", [open = wiring.open_cue_script](const QVariantList& a) {
        if (open) open(text_of(a.value(0)), static_cast<std::uint32_t>(integer(a.value(1))), text_of(a.value(2)));
    });
    on_signal(window, "scroll_view", [ports](const QVariantList& a) { cue_editor::scroll_view(*ports, integer(a.value(0))); });
    on_signal(window, "view_changed", [weak_retarget](const QVariantList&) {
        if (auto r = weak_retarget.lock()) r->redraw();
    });

    // A deck's title and artist as the main window shows them, and its key.
    const Weak<controller::AppBridge> weak_main = set.weak_bridge(WindowId::Main);
    const auto deck_key = [deck_key = wiring.deck_key](std::size_t d, const std::string& title) {
        std::string key = deck_key ? deck_key(d) : std::string();
        return key.empty() ? core::md5_hex(title) : key;
    };
    on_signal(window, "link_deck", [weak_retarget, weak_main, deck_key](const QVariantList& a) {
        auto r = weak_retarget.lock();
        if (!r) return;
        const int n = integer(a.value(0));
        if (n < 1 || n > 6) {
            r->link_deck(0, {}, {}, {});
            return;
        }
        const auto* main = weak_main.get();
        const auto* row = main ? main->deck(n - 1) : nullptr;
        if (!row) return;
        const std::string title = row->title().toStdString();
        const std::string key = deck_key(std::size_t(n - 1), title);
        log::info(log::kApp, "Cue editor: link -> deck {} (title {}, hash {})", n, log::escape_control(title), key);
        r->link_deck(n, title, row->artist().toStdString(), key);
    });
    if (auto* main = set.bridge(WindowId::Main))
        main->set_handler(&controller::AppBridge::open_deck_in_cue_editor, [weak_retarget, weak_main, deck_key](int n) {
            auto r = weak_retarget.lock();
            const auto* main = weak_main.get();
            if (!r || !main || n < 1 || n > 6) return;
            const auto* row = main->deck(n - 1);
            if (!row) return;
            const std::string title = row->title().toStdString();
            r->open_deck(n, title, row->artist().toStdString(), deck_key(std::size_t(n - 1), title));
        });
    // A Set List row opens the deck that shows its title, else the title alone.
    if (auto* setlist = set.bridge(WindowId::Setlist))
        setlist->set_handler(&controller::AppBridge::open_setlist_track_in_cue_editor,
                             [weak_retarget, weak_main, keys = wiring.deck_key](const QString& track) {
                                 auto r = weak_retarget.lock();
                                 const auto* main = weak_main.get();
                                 if (!r || !main) return;
                                 std::array<std::string, 6> titles, artists;
                                 for (int d = 0; d < 6; ++d)
                                     if (const auto* row = main->deck(d)) {
                                         titles[std::size_t(d)] = row->title().toStdString();
                                         artists[std::size_t(d)] = row->artist().toStdString();
                                     }
                                 r->open_setlist_track(track.toStdString(), titles, artists, keys);
                             });

    // The close control and Escape save, then the window hides. A text still being typed in the
    // table is committed first, so the save holds what the window shows.
    on_close_request(window, [weak, weak_retarget] {
        if (QQuickWindow* w = weak.get())
            if (QQuickItem* item = w->activeFocusItem()) item->setFocus(false);
        if (auto r = weak_retarget.lock()) r->on_close();
    });

    CueEditorWired wired;
    wired.retarget = retarget;
    wired.refresh = [ports](const std::string& title) {
        if (ports->track && ports->track() == title) cue_editor::refresh(*ports);
    };

    CueEditorFollowPorts follow;
    follow.shown = [weak] { return weak.get() && weak.get()->isVisible(); };
    follow.linked_deck = [weak_retarget] {
        auto r = weak_retarget.lock();
        return r ? r->linked_deck() : std::nullopt;
    };
    follow.title = ports->track;
    follow.retarget = [weak_retarget](std::size_t d, const std::string& title, const std::string& artist,
                                      const std::string& key) {
        if (auto r = weak_retarget.lock()) r->retarget(true, d, title, artist, key);
    };
    follow.playhead = [weak] {
        auto* w = weak.get();
        return w ? w->property("playhead_time").toDouble() : 0.0;
    };
    follow.set_playhead = [weak](double x) {
        if (auto* w = weak.get()) w->setProperty("playhead_time", x);
    };
    wired.tick = [follow, weak, weak_main, view, bank, ports, decks = wiring.decks]() mutable {
        if (!follow.shown()) return;
        if (decks) follow_cue_editor(follow, weak_main.get(), *decks);
        QQuickWindow* w = weak.get();
        // The overview is painted once per loaded waveform.
        if (auto image = waveform::quick::overview_qimage(bank.render_deck_overview(0, 2048, 31)))
            w->setProperty("overview_image", *image);
        // The length is taken once per track, and again when its waveform arrives (both set it to
        // 0): taken from the cues at every tick, each added or dragged cue would re-fit the view.
        // The view scrolls on to a cue past it by itself.
        if (w->property("duration").toDouble() > 0.0) return;
        const double length = shown_length(bank, view->markers(), !ports->track().empty());
        if (length > 0.0) w->setProperty("duration", length);
    };
    return wired;
}

}  // namespace nv::shell
