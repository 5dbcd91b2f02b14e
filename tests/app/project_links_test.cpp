// The cue list as the record-cue subscriber adds to it: a cue the list refuses is none, and
// nothing is published for it.
#include "app/project_links.h"

#include <gtest/gtest.h>

#include <memory>

namespace nv::app {
namespace {

TEST(CuelistCueSource, AddsAndPublishesACueAndRefusesOnePastTheLimits) {
    auto list = std::make_shared<project::SharedCuelist>();
    CuelistCueSource source(list);
    const auto added = source.add_cue("Opener", 12.5, 25.0);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->time, 12.5);
    ASSERT_TRUE(source.cues());
    EXPECT_EQ(source.cues()->at("Opener").size(), 1u);

    list->manager.byte_budget = 0;  // a sheet with no room left
    EXPECT_FALSE(source.add_cue("Closer", 1.0, 0.0));
    EXPECT_FALSE(source.cues()->contains("Closer"));
    EXPECT_EQ(list->manager.cues_for_track("Closer"), nullptr);
}

}  // namespace
}  // namespace nv::app
