#include "app/shell/windows/cue_list_window.h"

#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <algorithm>

#include "app/shell/signal_hook.h"
#include "app/shell/windows/open_window.h"
#include "controller/bridge_deck_views.h"
#include "controller/cue_row_model.h"

namespace nv::shell {
namespace {

using controller::CueRowModel;

// The window's properties (cue_rows, track_filter, highlighted_cue, cue_scroll_y,
// cue_view_height) as the handlers see them.
class QmlCueListView final : public CueListView {
public:
    QmlCueListView(QQuickWindow* window, CueRowModel* rows) : window_(window), rows_(rows) {}

    bool exists() const override { return window_.get() && rows_; }
    bool shown() const override { return exists() && window_.get()->isVisible(); }

    void show_rows(const std::string& track_filter, const std::vector<CueListRow>& rows) override {
        if (!exists()) return;
        controller::CueList list;
        list.reserve(rows.size());
        // A track's rows come together and share one copy of its title.
        QString track;
        const std::string* last = nullptr;
        for (const auto& r : rows) {
            if (!last || *last != r.track) {
                track = QString::fromStdString(r.track);
                last = &r.track;
            }
            list.push_back(controller::to_cue_row(r.cue, track));
        }
        window_.get()->setProperty("track_filter", QString::fromStdString(track_filter));
        rows_->set_rows(list);
        // The mark goes with its cue.
        const int marked = window_.get()->property("highlighted_cue").toInt();
        if (marked != -1 && std::none_of(list.begin(), list.end(), [&](const auto& r) { return r.id == marked; }))
            window_.get()->setProperty("highlighted_cue", -1);
    }
    void clear_rows() override {
        if (!exists()) return;
        rows_->set_rows(controller::CueList{});
        window_.get()->setProperty("highlighted_cue", -1);
    }
    double scroll_y() const override { return exists() ? window_.get()->property("cue_scroll_y").toDouble() : 0.0; }
    double view_height() const override {
        return exists() ? window_.get()->property("cue_view_height").toDouble() : 0.0;
    }
    void set_scroll_y(double y) override {
        // The window's value is a 32-bit float, as the table keeps it.
        if (exists())
            QMetaObject::invokeMethod(window_.get(), "set_cue_scroll_y",
                                      Q_ARG(QVariant, QVariant(static_cast<double>(static_cast<float>(y)))));
    }
    void highlight_cue(std::uint32_t id) override {
        if (exists()) window_.get()->setProperty("highlighted_cue", static_cast<int>(id));
    }
    void request_redraw() override {
        if (exists()) window_.get()->requestUpdate();
    }

private:
    Weak<QQuickWindow> window_;
    QPointer<CueRowModel> rows_;
};

// The window's row model, made once and owned by the window.
CueRowModel* row_model(QQuickWindow* window) {
    if (!window) return nullptr;
    if (auto* model = qobject_cast<CueRowModel*>(window->property("cue_rows").value<QObject*>())) return model;
    auto* model = new CueRowModel(window);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    window->setProperty("cue_rows", QVariant::fromValue<QObject*>(model));
    return model;
}

std::string text_of(const QVariant& v) { return text(v).toStdString(); }
std::uint32_t id_of(const QVariant& v) { return static_cast<std::uint32_t>(integer(v)); }

}  // namespace

std::shared_ptr<const CueListPorts> cue_list_ports(WindowSet& set, const WiringPorts& ports) {
    QQuickWindow* window = set.window(WindowId::CueList);
    auto p = std::make_shared<CueListPorts>();
    p->view = std::make_shared<QmlCueListView>(window, row_model(window));
    p->files = ports.project_files;
    if (ports.project_files) {
        p->cuelist = ports.project_files->cuelist;
        p->frame_rate = ports.project_files->frame_rate;
    }
    if (auto filter = ports.cue_list_filter) p->track_filter = [filter] { return filter->track(); };
    p->deck_command = ports.deck.deck_command;
    if (ports.scripts)
        p->script_command = [tx = *ports.scripts](msg::ScriptCommand c) mutable { (void)tx.send(std::move(c)); };
    p->dialogs = ports.dialogs;
    p->open_cue_script = ports.open_cue_script;
    if (!p->open_cue_script) {
        // Until the script editor can be pointed at a cue, its window opens.
        const Weak<QQuickWindow> editor = set.weak(WindowId::ScriptEditor);
        p->open_cue_script = [editor](const std::string&, std::uint32_t, const std::string&) {
            open_window(editor.get(), WindowId::ScriptEditor);
        };
    }
    return p;
}

void wire_cue_list_window(WindowSet& set, const WiringPorts& ports) {
    QQuickWindow* window = set.window(WindowId::CueList);
    const auto p = cue_list_ports(set, ports);
    on_signal(window, "import_cue_list", [p](const QVariantList&) { import_cue_list(*p); });
    on_signal(window, "export_cue_list", [p](const QVariantList&) { export_cue_list(*p); });
    on_signal(window, "clear_cue_list", [p](const QVariantList&) { clear_cue_list(*p); });
    on_signal(window, "rename_cue",
              [p](const QVariantList& a) { rename_cue(*p, text_of(a.value(0)), id_of(a.value(1)), text_of(a.value(2))); });
    on_signal(window, "set_cue_beat", [p](const QVariantList& a) {
        set_cue_beat(*p, text_of(a.value(0)), id_of(a.value(1)), text_of(a.value(2)));
    });
    on_signal(window, "set_cue_timecode", [p](const QVariantList& a) {
        set_cue_timecode(*p, text_of(a.value(0)), id_of(a.value(1)), text_of(a.value(2)));
    });
    on_signal(window, "edit_cue_script", [p](const QVariantList& a) {
        edit_cue_script(*p, text_of(a.value(0)), id_of(a.value(1)), text_of(a.value(2)));
    });
    on_signal(window, "set_cue_beat_sync", [p](const QVariantList& a) {
        set_cue_beat_sync(*p, text_of(a.value(0)), id_of(a.value(1)), a.value(2).toBool());
    });
    on_signal(window, "delete_cue",
              [p](const QVariantList& a) { delete_cue(*p, text_of(a.value(0)), id_of(a.value(1))); });
    // The close control saves, then the window hides; Escape hides without this. A text still
    // being typed in the table is committed first, so the save holds what the window shows.
    const Weak<QQuickWindow> weak = set.weak(WindowId::CueList);
    on_close_request(window, [p, weak] {
        if (QQuickWindow* w = weak.get())
            if (QQuickItem* item = w->activeFocusItem()) item->setFocus(false);
        save_cue_list_on_close(*p);
    });
}

}  // namespace nv::shell
