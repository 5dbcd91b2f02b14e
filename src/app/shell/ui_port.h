#pragma once
// How the event-bus subscribers reach the windows: every update is posted to the UI loop and runs
// there only while its window still exists; a missing window is skipped.
#include <QPointer>
#include <QWindow>

#include <array>
#include <functional>
#include <string>

#include "controller/app_bridge.h"
#include "deck/subscribers.h"

namespace nv::shell {

class QtUiPort final : public deck::UiPort {
public:
    // Read and written on the UI thread only.
    void set_main_bridge(controller::AppBridge* bridge) { main_bridge_ = bridge; }
    // The windows that show the live deck beside the main window.
    void set_windows(controller::AppBridge* main, controller::AppBridge* monitor,
                     const std::array<controller::AppBridge*, 6>& deck_bridges, const std::array<QWindow*, 6>& deck_windows);
    // What a cue recorded at deck 1-6 updates (the deck's rows, the Cue List), run on the UI loop.
    using CueAdded = std::function<void(std::uint32_t deck, const std::string& title, std::uint32_t id)>;
    void set_cue_added(CueAdded cue_added) { cue_added_ = std::move(cue_added); }
    // Shows the setlist as it is when the posted update runs (a later edit may have changed it).
    void set_setlist_refresh(std::function<void()> refresh) { setlist_refresh_ = std::move(refresh); }

    std::expected<void, std::string> post_live_deck(double value) override;
    std::expected<void, std::string> post_on_air(bool on_air) override;
    std::expected<void, std::string> post_cue_added(std::uint32_t deck, std::string title, msg::CueEntry cue) override;
    std::expected<void, std::string> post_setlist(std::vector<std::string> titles, std::vector<double> start_times,
                                                  double frame_rate) override;

private:
    QPointer<controller::AppBridge> main_bridge_;
    QPointer<controller::AppBridge> monitor_bridge_;
    std::array<QPointer<controller::AppBridge>, 6> deck_bridges_;
    std::array<QPointer<QWindow>, 6> deck_windows_;
    CueAdded cue_added_;
    std::function<void()> setlist_refresh_;
};

}  // namespace nv::shell
