#include "app/shell/held_project_dialog.h"

#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>

#include "app/app.h"
#include "app/held_project.h"
#include "app/shell/startup_message.h"
#include "core/log.h"

namespace nv::shell {
namespace {

struct Asking {
    app::App* engine;
    QPointer<QQmlEngine> qml;
    QPointer<QQuickWindow> main_window;
};

void ask_first(const Asking& asking);

void tell_replace_failed(const Asking& asking, const std::vector<std::string>& not_saved) {
    if (!asking.qml) return;
    const StartupMessageSpec spec{
        app::held_project_title(), app::replace_failed_text(asking.engine->project_file(), not_saved), {"OK"}, 0, 0};
    (void)open_startup_message(*asking.qml, spec, asking.main_window, {});
}

void confirm_replace(const Asking& asking) {
    using app::ReplaceChoice;
    if (!asking.qml) return;
    const StartupMessageSpec spec{app::held_project_title(), app::replace_text(asking.engine->project_file()),
                                  app::replace_buttons(), static_cast<int>(ReplaceChoice::Cancel),
                                  static_cast<int>(ReplaceChoice::Cancel)};
    (void)open_startup_message(*asking.qml, spec, asking.main_window, [asking](int index) {
        // Cancel goes back to the first question: the file stays held until the person chose.
        if (index != static_cast<int>(ReplaceChoice::Replace)) return ask_first(asking);
        log::info(log::kApp, "Replacing the unreadable project file, as chosen");
        if (const auto not_saved = asking.engine->replace_unreadable_project(); !not_saved.empty())
            tell_replace_failed(asking, not_saved);
    });
}

void ask_first(const Asking& asking) {
    using app::HeldProjectChoice;
    if (!asking.qml || asking.engine->unreadable_project().empty()) return;
    const StartupMessageSpec spec{
        app::held_project_title(),
        app::held_project_text(asking.engine->project_file(), asking.engine->unreadable_project()),
        app::held_project_buttons(), static_cast<int>(HeldProjectChoice::Keep),
        static_cast<int>(HeldProjectChoice::Keep)};
    (void)open_startup_message(*asking.qml, spec, asking.main_window, [asking](int index) {
        switch (static_cast<HeldProjectChoice>(index)) {
            case HeldProjectChoice::Keep:
                log::info(log::kApp, "Unreadable project file kept as it is");
                return;
            case HeldProjectChoice::SaveElsewhere:
                // Export Project's own save dialog and checks.
                if (asking.main_window) QMetaObject::invokeMethod(asking.main_window, "export_project");
                return;
            case HeldProjectChoice::Replace:
                return confirm_replace(asking);
        }
    });
}

}  // namespace

void ask_about_held_project(app::App& engine, QQmlEngine& qml, QQuickWindow* main_window) {
    ask_first({&engine, &qml, main_window});
}

}  // namespace nv::shell
