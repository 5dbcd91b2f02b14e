#include "app/track_log_queue.h"

#include <gtest/gtest.h>

#include "testsupport/temp_dir.h"

namespace nv::app {
namespace {

TEST(TrackLogQueue, LoadedTracksReachTheFileOnFlush) {
    nv::test::TempDir dir;
    TrackLogQueue q;
    q.logger.file = dir / "track_log.jsonl";
    auto [tx, rx] = core::make_channel<msg::TrackLogMessage>();
    q.pending = std::move(rx);
    q.set_enabled(true);
    EXPECT_TRUE(q.enabled->load());
    (void)tx.send(msg::track_log::TrackLoaded{"Artist", "Song", 3});
    (void)tx.send(msg::track_log::Mixer{});
    q.flush();
    const auto events = project::read_track_events(dir / "track_log.jsonl", 0, UINT64_MAX);
    ASSERT_TRUE(events.has_value());
    ASSERT_EQ(events->size(), 1u);
    EXPECT_EQ(events->front().title, "Song");
    EXPECT_EQ(events->front().event, "track_changed_deck_3");
}

}  // namespace
}  // namespace nv::app
