#pragma once
// One offscreen QGuiApplication for the whole test program, with the windows' QML types.
#include <QGuiApplication>

namespace nv::shell::testing {

QGuiApplication& qt_app();

}  // namespace nv::shell::testing
