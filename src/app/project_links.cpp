#include "app/project_links.h"

#include <mutex>

namespace nv::app {
namespace {

deck::Cue to_cue(const project::CueEntry& e) { return deck::Cue{e.label, e.time, e.beatgrid, e.id, e.beat_sync}; }

}  // namespace

const std::vector<deck::Cue>* CuelistCueSource::cues_for_track(const std::string& title) const {
    const auto* entries = list_->manager.cues_for_track(title);
    if (!entries) return nullptr;
    thread_local std::vector<deck::Cue> copy;
    copy.clear();
    for (const auto& e : *entries) copy.push_back(to_cue(e));
    return &copy;
}

deck::Cue CuelistCueSource::add_cue(const std::string& title, double time, double beat) {
    std::unique_lock lock(list_->lock);
    const auto id = list_->manager.add_cue(title, time, beat);
    if (const auto* entries = list_->manager.cues_for_track(title)) {
        for (const auto& e : *entries)
            if (e.id == id) return to_cue(e);
    }
    return deck::Cue{{}, time, beat, id, false};
}

deck::SetlistSnapshot SetlistAdder::add_track(const std::string& title, double start_seconds) {
    std::lock_guard lock(setlist_->lock);
    setlist_->manager.add_track(title, start_seconds);
    return deck::SetlistSnapshot{setlist_->manager.titles, setlist_->manager.times};
}

}  // namespace nv::app
