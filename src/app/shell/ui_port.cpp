#include "app/shell/ui_port.h"

#include <QCoreApplication>

#include "core/saturate_cast.h"

namespace nv::shell {
namespace {

// Before the UI loop exists no window does either: the update is skipped like that of a missing
// window, and the main window reads the deck state when it is created.
template <typename F>
std::expected<void, std::string> post(F task) {
    auto* app = QCoreApplication::instance();
    if (!app) return {};
    if (!QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection))
        return std::unexpected(std::string("the event loop refused the task"));
    return {};
}

}  // namespace

void QtUiPort::set_windows(controller::AppBridge* main, controller::AppBridge* monitor,
                           const std::array<controller::AppBridge*, 6>& deck_bridges,
                           const std::array<QWindow*, 6>& deck_windows) {
    main_bridge_ = main;
    monitor_bridge_ = monitor;
    for (std::size_t i = 0; i < 6; ++i) {
        deck_bridges_[i] = deck_bridges[i];
        deck_windows_[i] = deck_windows[i];
    }
}

std::expected<void, std::string> QtUiPort::post_live_deck(double value) {
    const int n = core::saturate_cast<int>(value);
    return post([this, n] {
        if (main_bridge_) main_bridge_->set_live_deck(n);
        if (monitor_bridge_) monitor_bridge_->set_live_deck(n);
        // A deck window never shown catches up when it is popped out.
        for (std::size_t i = 0; i < deck_bridges_.size(); ++i)
            if (deck_bridges_[i] && deck_windows_[i] && deck_windows_[i]->handle()) deck_bridges_[i]->set_live_deck(n);
    });
}

std::expected<void, std::string> QtUiPort::post_on_air(bool on_air) {
    return post([this, on_air] {
        if (main_bridge_) main_bridge_->set_live(on_air);
    });
}

std::expected<void, std::string> QtUiPort::post_cue_added(std::uint32_t deck, std::string title, msg::CueEntry cue) {
    return post([this, deck, title = std::move(title), id = cue.id] {
        if (cue_added_) cue_added_(deck, title, id);
    });
}

std::expected<void, std::string> QtUiPort::post_setlist(std::vector<std::string>, std::vector<double>, double) {
    return post([this] {
        if (setlist_refresh_) setlist_refresh_();
    });
}

}  // namespace nv::shell
