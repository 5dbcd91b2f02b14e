#pragma once
// The cue editor following the deck it is linked to: a new track on that deck points the editor
// at it, and the editor's playhead moves with the deck's time. Run by the refresh tick.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "controller/app_bridge.h"
#include "deck/shared_deck_state.h"

namespace nv::shell {

struct CueEditorFollowPorts {
    // The editor window exists and is shown.
    std::function<bool()> shown;
    // The deck index it is linked to, and the title it shows.
    std::function<std::optional<std::size_t>()> linked_deck;
    std::function<std::string()> title;
    // deck index, title, artist, the title's cache key (MD5 hex).
    std::function<void(std::size_t, const std::string&, const std::string&, const std::string&)> retarget;
    std::function<double()> playhead;
    std::function<void(double)> set_playhead;
};

// `main` is the main window's bridge (none once it is gone).
void follow_cue_editor(const CueEditorFollowPorts& ports, const controller::AppBridge* main,
                       const deck::SharedDeckState& decks);

}  // namespace nv::shell
