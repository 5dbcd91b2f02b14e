#pragma once
// The cue list and setlist as deck processing and the event-bus subscribers see them.
#include <memory>

#include "deck/cue_source.h"
#include "deck/subscribers.h"
#include "project/cuelist.h"
#include "project/setlist.h"

namespace nv::app {

class CuelistCueSource final : public deck::CueSource {
public:
    explicit CuelistCueSource(std::shared_ptr<project::SharedCuelist> list) : list_(std::move(list)) {}
    std::shared_ptr<const msg::CueMap> cues() const override { return list_->published.load(); }
    std::optional<msg::CueEntry> add_cue(const std::string& title, double time, double beat) override;

private:
    std::shared_ptr<project::SharedCuelist> list_;
};

class SetlistAdder final : public deck::SetlistPort {
public:
    explicit SetlistAdder(std::shared_ptr<project::SharedSetlist> setlist) : setlist_(std::move(setlist)) {}
    deck::SetlistSnapshot add_track(const std::string& title, double start_seconds) override;

private:
    std::shared_ptr<project::SharedSetlist> setlist_;
};

}  // namespace nv::app
