// The event ring: a late reader skips to the oldest event held; nobody listening keeps nothing.
#include "web/broadcast.h"

#include <gtest/gtest.h>

namespace nv::web {
namespace {

msg::WebEvent mode(std::uint8_t m) { return msg::web::Mode{m}; }
std::uint8_t mode_of(const EventBroadcast::EventRef& e) { return std::get<msg::web::Mode>(e->event).mode; }

TEST(EventBroadcast, ReaderThatFellBehindGoesOnWithTheOldestHeld) {
    auto b = std::make_shared<EventBroadcast>(4);
    b->send(mode(99));  // nobody subscribed: dropped
    auto fast = b->subscribe();
    auto slow = b->subscribe();
    int wakes = 0;
    fast.on_wake([&] { ++wakes; });
    for (std::uint8_t i = 0; i < 6; ++i) {
        b->send(mode(i));
        auto e = fast.try_next();
        ASSERT_TRUE(e);
        EXPECT_EQ(mode_of(*e), i);
    }
    EXPECT_EQ(wakes, 6);
    for (std::uint8_t expected : {2, 3, 4, 5}) {
        auto e = slow.try_next();
        ASSERT_TRUE(e);
        EXPECT_EQ(mode_of(*e), expected);
    }
    EXPECT_FALSE(slow.try_next());
}

TEST(EventBroadcast, CloseEndsReadersAfterWhatIsLeft) {
    auto b = std::make_shared<EventBroadcast>();
    auto r = b->subscribe();
    b->send(mode(1));
    b->close();
    EXPECT_FALSE(r.closed());
    EXPECT_TRUE(r.try_next());
    EXPECT_TRUE(r.closed());
    r.reset();
    EXPECT_EQ(b->receivers(), 0u);
}

}  // namespace
}  // namespace nv::web
