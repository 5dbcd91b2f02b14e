#include "app/shell/windows/data_window.h"

#include <QJSValue>

#include "app/shell/data_actions.h"
#include "app/shell/signal_hook.h"
#include "core/saturate_cast.h"

namespace nv::shell {

project::LocalDateTime local_date_time(const QVariant& fields) {
    // A QML `var` argument arrives wrapped: a variant in a variant, holding a JavaScript value.
    QVariant plain = fields;
    while (plain.metaType() == QMetaType::fromType<QVariant>()) plain = plain.value<QVariant>();
    if (plain.metaType() == QMetaType::fromType<QJSValue>()) plain = plain.value<QJSValue>().toVariant();
    const QVariantList list = plain.toList();
    if (list.size() != 6) return {0, 0, 0, 0, 0, 0};
    std::array<std::int32_t, 6> v{};
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = core::saturate_cast<std::int32_t>(list[static_cast<qsizetype>(i)].toDouble());
    return {v[0], v[1], v[2], v[3], v[4], v[5]};
}

void wire_data_window(WindowSet& set, const WiringPorts& ports) {
    QQuickWindow* data = set.window(WindowId::Data);
    // The clearings run here on the UI thread; the confirmation stays up until they return.
    const DataActionPorts actions{ports.track_log, ports.chat_log, ports.config_dir, ports.chat};
    on_signal(data, "clear_chat_log", [actions](const QVariantList&) { clear_chat_log(actions); });
    on_signal(data, "clear_history", [actions](const QVariantList&) { clear_history(actions); });
    on_signal(data, "clear_cache", [actions](const QVariantList&) { clear_cache(actions); });

    // The exports' dialogs show over this window, so a dialog drawn inside its parent stays in view.
    const auto dialogs = ports.dialogs_over ? ports.dialogs_over(data) : ports.dialogs;
    if (!dialogs) return;
    const auto track_log = ports.track_log;
    const auto chat_log = ports.chat_log;
    on_signal(data, "export_history", [dialogs, track_log](const QVariantList& a) {
        project::export_playlist(local_date_time(a.value(0)), local_date_time(a.value(1)), dialogs, track_log);
    });
    on_signal(data, "export_chat",
              [dialogs, chat_log](const QVariantList&) { project::export_chat_log(dialogs, chat_log); });
}

}  // namespace nv::shell
