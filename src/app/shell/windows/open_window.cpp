#include "app/shell/windows/open_window.h"

#include <cstdio>

#include "app/shell/keep_on_screen.h"
#include "core/log.h"

namespace nv::shell {
namespace {

using controller::AppBridge;

}  // namespace

void open_window(QQuickWindow* window, WindowId id, const std::function<void()>& before) {
    if (!window) return;
    if (window->isVisible()) {
        window->raise();
        window->requestActivate();
        return;
    }
    if (before) before();
    // A window whose content needs more than its opening size opens at what it needs.
    if (const auto& size = window_spec(id).open_size) window->resize(size->expandedTo(window->minimumSize()));
    // The first show of a run is where the window system places a window; later ones come back
    // where the window was.
    const bool first_show = window->handle() == nullptr;
    window->show();
    if (!window->isVisible()) {
        constexpr auto why = "the window system refused it";
        if (id == WindowId::Monitor)
            std::fprintf(stderr, "Error showing monitor window: %s\n", why);
        else
            log::error(log::kApp, "Error showing {} window: {}", window_spec(id).name, why);
        return;
    }
    if (first_show) keep_on_screen(window);
    window->requestUpdate();
}

void popout_deck(WindowSet& set, int deck, const std::function<void(std::size_t)>& shown) {
    if (deck < 1 || deck > kDeckWindowCount) return;
    const auto id = deck_window_id(static_cast<std::size_t>(deck - 1));
    QQuickWindow* window = set.window(id);
    AppBridge* target = set.bridge(id);
    AppBridge* main = set.bridge(WindowId::Main);
    if (main && set.window(WindowId::Main) && target) {
        target->set_live_deck(main->live_deck());
        const int row = deck - 1;
        const auto* from = main->deck(row);
        auto* to = target->deck(row);
        if (from && to) {
            to->set_title(from->title());
            to->set_artist(from->artist());
            to->set_album(from->album());
            to->set_setlist_time(from->setlist_time());
            to->set_overview_image(from->overview_image());
            to->set_progress(from->progress());
            to->set_timecode(from->timecode());
            to->set_bpm(from->bpm());
            to->set_beat(from->beat());
            to->set_fader_level(from->fader_level());
            to->set_player_index(from->player_index());
            to->set_filter_index(from->filter_index());
        }
        if (shown) shown(static_cast<std::size_t>(deck - 1));
    }
    open_window(window, id);
}

}  // namespace nv::shell
