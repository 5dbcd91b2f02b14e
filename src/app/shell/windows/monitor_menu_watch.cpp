#include "app/shell/windows/monitor_menu_watch.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QPointer>
#include <cstdlib>

namespace nv::shell {
namespace {

xcb_connection_t* x_connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

std::uint32_t event_mask(xcb_connection_t* c, xcb_window_t window) {
    xcb_get_window_attributes_reply_t* got =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    const std::uint32_t mask = got ? got->your_event_mask : 0;
    std::free(got);
    return mask;
}

}  // namespace

RootPressWatch::RootPressWatch(std::function<void()> on_press, QObject* parent)
    : QObject(parent), on_press_(std::move(on_press)) {
    xcb_connection_t* c = x_connection();
    if (!c) return;
    connection_ = c;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // Only one client may take presses on a window: a window manager that holds the root's
    // refuses us (BadAccess, asked for and dropped here), and then it moves the keyboard itself.
    const std::uint32_t mask = event_mask(c, root_) | XCB_EVENT_MASK_BUTTON_PRESS;
    xcb_generic_error_t* refused =
        xcb_request_check(c, xcb_change_window_attributes_checked(c, root_, XCB_CW_EVENT_MASK, &mask));
    selected_ = refused == nullptr;
    std::free(refused);
    if (selected_) QGuiApplication::instance()->installNativeEventFilter(this);
}

RootPressWatch::~RootPressWatch() {
    if (!selected_) return;
    QGuiApplication::instance()->removeNativeEventFilter(this);
    auto* c = static_cast<xcb_connection_t*>(connection_);
    const std::uint32_t mask = event_mask(c, root_) & ~static_cast<std::uint32_t>(XCB_EVENT_MASK_BUTTON_PRESS);
    xcb_change_window_attributes(c, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
}

bool RootPressWatch::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_BUTTON_PRESS) return false;
    if (reinterpret_cast<const xcb_button_press_event_t*>(event)->event != root_) return false;
    // Later, not inside the platform's event handling: the answer may end this watch.
    QMetaObject::invokeMethod(
        this, [this] { on_press_(); }, Qt::QueuedConnection);
    return false;
}

}  // namespace nv::shell
