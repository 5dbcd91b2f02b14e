#include "app/shell/windows/deck_window.h"

namespace nv::shell {

using controller::AppBridge;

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
    }
}

}  // namespace nv::shell
