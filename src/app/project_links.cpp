#include "app/project_links.h"

#include <mutex>

namespace nv::app {

std::optional<msg::CueEntry> CuelistCueSource::add_cue(const std::string& title, double time, double beat) {
    std::unique_lock lock(list_->lock);
    if (list_->manager.add_refusal(title)) {
        (void)list_->manager.add_cue(title, time, beat);  // logs the refusal, adds nothing
        return std::nullopt;
    }
    const auto id = list_->manager.add_cue(title, time, beat);
    list_->publish();
    if (const auto* entries = list_->manager.cues_for_track(title)) {
        for (const auto& e : *entries)
            if (e.id == id) return e;
    }
    return msg::CueEntry{{}, time, beat, id, false};
}

deck::SetlistSnapshot SetlistAdder::add_track(const std::string& title, double start_seconds) {
    std::lock_guard lock(setlist_->lock);
    setlist_->manager.add_track(title, start_seconds);
    return deck::SetlistSnapshot{setlist_->manager.titles, setlist_->manager.times};
}

}  // namespace nv::app
