#pragma once
// The Settings window wired as the program wires it, over settings and the given interfaces (no
// audio, MIDI or video-out hosts), for the benchmarks of its pages: items found by object name,
// a control's click, and the next frame.
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <functional>
#include <memory>
#include <vector>

#include "app/shell/windows/settings_window.h"
#include "window_bench.h"

namespace nv::bench {

inline std::vector<platform::Ipv4Interface> loopback_and_eth0() {
    return {{"lo", 0x7F000001, 0, 0, true, true}, {"eth0", 0x0A000005, 0, 0, true}};
}

struct SettingsProgram {
    QQmlEngine engine;
    std::unique_ptr<shell::WindowSet> set;
    std::shared_ptr<shell::SettingsWindowSources> sources;
    std::function<void()> load;

    // `adjust` may change the settings and sources before the window is wired.
    explicit SettingsProgram(std::vector<platform::Ipv4Interface> interfaces = loopback_and_eth0(),
                             const std::function<void(shell::SettingsWindowSources&)>& adjust = {}) {
        set = load_windows(engine);
        sources = std::make_shared<shell::SettingsWindowSources>();
        sources->links.settings = std::make_shared<app::SharedSettings>();
        sources->links.settings->value = settings::initial_settings();
        sources->interfaces = [interfaces = std::move(interfaces)] { return interfaces; };
        if (adjust) adjust(*sources);
        auto context = std::make_shared<app::SettingsWindowContext>();
        context->settings = sources->links.settings;
        context->settings_path = "/dev/null";
        shell::wire_settings_window(*set, context, sources);
        load = shell::settings_window_loader(*set, sources);
    }
    // Loaded, shown and drawn once.
    void open() {
        load();
        window()->show();
        wait_frame(window());
    }
    QQuickWindow* window() const { return set->window(shell::WindowId::Settings); }
    QObject* shell() const { return window()->findChild<QObject*>("shell"); }
    // Tabs and rows are made by Repeaters and Loaders: found among the window's items rather than
    // its QObject children.
    QQuickItem* item(const char* name) const {
        std::function<QQuickItem*(QQuickItem*)> find = [&](QQuickItem* at) -> QQuickItem* {
            if (at->objectName() == QLatin1String(name)) return at;
            for (auto* child : at->childItems())
                if (auto* found = find(child)) return found;
            return nullptr;
        };
        return find(window()->contentItem());
    }
    void click(const char* name) const { QMetaObject::invokeMethod(item(name), "clicked"); }
    bool frame() const {
        window()->requestUpdate();
        return wait_frame(window());
    }
};

}  // namespace nv::bench
