#pragma once
// The question start-up asks when project.ods exists but could not be read: keep the file, save
// the session's project elsewhere (Export Project's save dialog), or replace the file after a
// confirmation. Until then the file is held: nothing writes it.
class QQmlEngine;
class QQuickWindow;

namespace nv::app {
class App;
}

namespace nv::shell {

// Asks over the main window when the engine holds an unreadable project file; else does nothing.
void ask_about_held_project(app::App& engine, QQmlEngine& qml, QQuickWindow* main_window);

}  // namespace nv::shell
