#pragma once
// A press on the bare desktop while the Monitor's menu is open. The menu's own window closes when
// another window takes the keyboard, but with no window manager a press on the root window moves
// the keyboard nowhere: the menu stayed open. While a watch lives, presses on the root window are
// selected (where no window manager holds them already) and reported. GUI thread; X11 only,
// elsewhere a watch does nothing.
#include <QAbstractNativeEventFilter>
#include <QObject>
#include <cstdint>
#include <functional>

namespace nv::shell {

class RootPressWatch : public QObject, public QAbstractNativeEventFilter {
public:
    RootPressWatch(std::function<void()> on_press, QObject* parent);
    ~RootPressWatch() override;
    RootPressWatch(const RootPressWatch&) = delete;
    RootPressWatch& operator=(const RootPressWatch&) = delete;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

private:
    std::function<void()> on_press_;
    void* connection_ = nullptr;  // xcb_connection_t
    std::uint32_t root_ = 0;
    bool selected_ = false;  // the press bit is ours to take back
};

}  // namespace nv::shell
