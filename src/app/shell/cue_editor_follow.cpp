#include "app/shell/cue_editor_follow.h"

#include <cmath>

#include "core/hash.h"
#include "core/log.h"

namespace nv::shell {

void follow_cue_editor(const CueEditorFollowPorts& ports, const controller::AppBridge* main,
                       const deck::SharedDeckState& decks) {
    if (!ports.shown || !ports.shown() || !ports.linked_deck) return;
    const auto linked = ports.linked_deck();
    if (!linked || *linked >= deck::kDeckCount) return;
    const std::size_t d = *linked;
    if (main) {
        if (const auto* row = main->deck(static_cast<int>(d))) {
            const std::string title = row->title().toStdString();
            const std::string old = ports.title ? ports.title() : std::string();
            if (!title.empty() && title != old) {
                log::info(log::kApp, "Cue editor: following deck {} to {} (was {})", d + 1, title, old);
                if (ports.retarget) ports.retarget(d, title, row->artist().toStdString(), core::md5_hex(title));
            }
        }
    }
    const auto x = static_cast<float>(decks.deck_records[d].position.load(std::memory_order_relaxed));
    if (ports.playhead && ports.set_playhead && !(std::abs(ports.playhead() - double(x)) <= 0.0005))
        ports.set_playhead(x);
}

}  // namespace nv::shell
