#include "app/shell/windows/setlist_window.h"

#include "app/shell/signal_hook.h"
#include "controller/setlist_row_model.h"
#include "project/project_transfer.h"
#include "settings/config_dir.h"

namespace nv::shell {
namespace {

using controller::AppBridge;
using controller::SetlistRowModel;
using controller::SetlistTableRow;

SetlistRowModel* row_model(QQuickWindow* window) {
    return window ? qobject_cast<SetlistRowModel*>(window->property("rows").value<QObject*>()) : nullptr;
}

}  // namespace

void show_setlist_rows(QQuickWindow* window, const std::vector<project::SetlistRow>& rows, const CueListFilter& filter) {
    SetlistRowModel* model = row_model(window);
    if (!model) return;
    std::vector<SetlistTableRow> table;
    table.reserve(rows.size());
    for (const auto& r : rows)
        table.push_back({r.title, r.hour, r.minute, r.second, r.frame, static_cast<int>(r.index)});
    model->set_rows(table);
    const int clicked = window->property("selected_row").toInt();
    window->setProperty("selected_row", highlighted_setlist_row(rows, filter.track(), clicked));
}

SetlistActionPorts setlist_action_ports(WindowSet& set, const WiringPorts& ports) {
    SetlistActionPorts p;
    p.setlist = ports.deck.setlist;
    if (const auto decks = ports.deck.decks) p.frame_rate = [decks] { return decks->frame_rate.load(); };
    p.show_rows = [window = set.weak(WindowId::Setlist),
                   filter = ports.cue_list_filter](const std::vector<project::SetlistRow>& rows) {
        if (filter) show_setlist_rows(window.get(), rows, *filter);
    };
    p.dialogs = ports.dialogs;
    p.importing = [window = set.weak(WindowId::Setlist)](bool on) {
        if (QQuickWindow* w = window.get()) w->setProperty("importing", on);
    };
    p.config_dir = ports.project_files ? ports.project_files->config_dir : settings::user_config_dir();
    p.project_file = ports.project_files ? ports.project_files->project_file : project::project_file_path();
    return p;
}

std::function<void()> setlist_refresher(WindowSet& set, const WiringPorts& ports) {
    return [p = setlist_action_ports(set, ports)] { show_setlist(p); };
}

void wire_setlist_window(WindowSet& set, const WiringPorts& ports) {
    QQuickWindow* window = set.window(WindowId::Setlist);
    AppBridge* bridge = set.bridge(WindowId::Setlist);
    // The row model goes in before any handler runs; the window owns it.
    auto* model = new SetlistRowModel(window);
    window->setProperty("rows", QVariant::fromValue<QObject*>(model));

    const SetlistActionPorts p = setlist_action_ports(set, ports);
    const Weak<QQuickWindow> weak = set.weak(WindowId::Setlist);
    bridge->set_handler(&AppBridge::setlist_time_edited, [p](int row, const QString& h, const QString& m,
                                                             const QString& s, const QString& f, const QString& was) {
        retime_setlist_row(p, row, was.toStdString(), h.toStdString(), m.toStdString(), s.toStdString(),
                           f.toStdString());
    });
    bridge->set_handler(&AppBridge::setlist_track_edited, [p](int row, const QString& title, const QString& was) {
        rename_setlist_row(p, row, was.toStdString(), title.toStdString());
    });
    on_signal(window, "import_setlist", [p](const QVariantList&) { import_setlist_file(p); });
    on_signal(window, "add_setlist_track", [p, weak](const QVariantList&) {
        const auto row = add_setlist_track(p);
        if (QQuickWindow* w = weak.get(); w && row) QMetaObject::invokeMethod(w, "edit_row", Q_ARG(QVariant, QVariant(int(*row))));
    });
    on_signal(window, "sort_setlist", [p](const QVariantList&) { sort_setlist(p); });
    on_signal(window, "delete_setlist_row", [p](const QVariantList& a) {
        delete_setlist_row(p, integer(a.value(0)), text(a.value(1)).toStdString());
    });
    on_signal(window, "export_setlist", [p](const QVariantList&) { export_setlist_file(p); });
    on_signal(window, "clear_setlist", [p](const QVariantList&) { clear_setlist(p); });
    on_close_request(window, [p] { save_setlist_on_close(p); });
    // The selection narrows the Cue List to the row's track; none (or a row past the end) shows all.
    bridge->set_handler(&AppBridge::select_setlist_row,
                        [p, filter = ports.cue_list_filter, refresh = ports.refresh_cue_list](int row) {
                            if (filter) {
                                if (auto title = setlist_title_at(p, row))
                                    filter->set(std::move(*title));
                                else
                                    filter->clear();
                            }
                            if (refresh) refresh();
                        });
}

}  // namespace nv::shell
