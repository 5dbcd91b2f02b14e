#pragma once
// Connects a signal declared in QML (found by name) to a C++ function that receives the
// signal's arguments as variants. The hook is a child of the sender and goes with it.
#include <QObject>
#include <QVariantList>
#include <functional>

namespace nv::shell {

using SignalFunction = std::function<void(const QVariantList& args)>;

// False when the sender has no signal of that name.
bool on_signal(QObject* sender, const char* name, SignalFunction function);

// Runs `function` when the window system asks the window to close, before the window hides.
void on_close_request(QObject* window, std::function<void()> function);

}  // namespace nv::shell
