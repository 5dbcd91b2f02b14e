#include "app/shell/windows/deck_window.h"

#include <QRect>
#include <QTimer>
#include <memory>

namespace nv::shell {
namespace {

using controller::AppBridge;

// A deck window whose deck drops out of the shown decks closes, and comes back where it was when
// its deck is shown again: a window left open would show a frozen deck the rest of the program
// no longer has. A window shown outside the count (a restored layout) waits the same way.
void follow_deck_count(WindowSet& set, std::size_t index) {
    const WindowId id = deck_window_id(index);
    QQuickWindow* window = set.window(id);
    AppBridge* own = set.bridge(id);
    const Weak<QQuickWindow> weak(window);
    const Weak<AppBridge> weak_own(own);
    const Weak<AppBridge> weak_main = set.weak_bridge(WindowId::Main);
    const int deck = static_cast<int>(index) + 1;
    auto parked = std::make_shared<bool>(false);
    // Where it was: a window manager places a window shown again anew unless it is told where.
    auto place = std::make_shared<QRect>();
    const auto outside = [weak_own, deck] {
        const AppBridge* b = weak_own.get();
        return b && deck > b->visible_deck_count();
    };
    const auto park = [weak, parked, place, outside] {
        QQuickWindow* w = weak.get();
        if (!w || !w->isVisible() || !outside()) return;
        *parked = true;
        *place = w->geometry();
        w->hide();
    };
    QObject::connect(own, &AppBridge::visible_deck_countChanged, window,
                     [weak, park, parked, place, outside, weak_main, deck] {
                         if (outside()) return park();
                         if (!*parked) return;
                         *parked = false;
                         if (QQuickWindow* w = weak.get(); w && place->isValid()) w->setGeometry(*place);
                         // Back through the pop-out, so it shows the deck's current rows.
                         if (AppBridge* main = weak_main.get()) emit main->popout_deck(deck);
                     });
    QObject::connect(window, &QWindow::visibleChanged, window, [window, park, parked, outside](bool shown) {
        if (!shown || !outside()) return;
        // Not from inside the show that is still running.
        QTimer::singleShot(0, window, park);
        *parked = true;
    });
}

}  // namespace

void wire_deck_windows(WindowSet& set) {
    const Weak<AppBridge> weak_main = set.weak_bridge(WindowId::Main);
    // Deck windows hand their deck actions to the main window's handlers, while it exists.
    const Weak<QQuickWindow> main_window = set.weak(WindowId::Main);
    for (std::size_t i = 0; i < kDeckWindowCount; ++i) {
        AppBridge* b = set.bridge(deck_window_id(i));
        const auto forward = [weak_main, main_window](auto signal) {
            return [weak_main, main_window, signal](auto... args) {
                AppBridge* m = weak_main.get();
                if (m && main_window) emit(m->*signal)(args...);
            };
        };
        b->set_handler(&AppBridge::select_live_deck, forward(&AppBridge::select_live_deck));
        b->set_handler(&AppBridge::deck_filter_changed, forward(&AppBridge::deck_filter_changed));
        b->set_handler(&AppBridge::deck_source_selected, forward(&AppBridge::deck_source_selected));
        b->set_handler(&AppBridge::reload_deck, forward(&AppBridge::reload_deck));
        b->set_handler(&AppBridge::add_deck_to_setlist, forward(&AppBridge::add_deck_to_setlist));
        b->set_handler(&AppBridge::add_setlist_entry, forward(&AppBridge::add_setlist_entry));
        b->set_handler(&AppBridge::record_cue, forward(&AppBridge::record_cue));
        b->set_handler(&AppBridge::toggle_deck_flag, forward(&AppBridge::toggle_deck_flag));
        b->set_handler(&AppBridge::popout_deck, forward(&AppBridge::popout_deck));
        b->set_handler(&AppBridge::open_deck_in_cue_editor, forward(&AppBridge::open_deck_in_cue_editor));
        follow_deck_count(set, i);
    }
}

}  // namespace nv::shell
