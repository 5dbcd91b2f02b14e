#include "local_yrp/events_ring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "fixture.h"

namespace nv::local_yrp {
namespace {

using test::Bytes;
using test::deck_event_record;

// A ring in private memory with the writer's side done by hand.
struct Ring {
    std::unique_ptr<std::uint64_t[]> words{new std::uint64_t[kRingSize / 8]()};
    std::uint8_t* base() { return reinterpret_cast<std::uint8_t*>(words.get()); }
    std::uint8_t* entry(std::uint64_t n) { return base() + kRingHeaderSize + kRingEntrySize * (n % kRingEntries); }
    void set_head(std::uint64_t h) { std::memcpy(base(), &h, 8); }
    void put(std::uint64_t n, const Bytes& payload, std::uint8_t kind = 4, std::uint32_t length = UINT32_MAX) {
        std::uint64_t seq = 2 * (n + 1);
        std::memcpy(entry(n), &seq, 8);
        entry(n)[8] = kind;
        std::uint32_t len = length == UINT32_MAX ? static_cast<std::uint32_t>(payload.size()) : length;
        std::memcpy(entry(n) + 12, &len, 4);
        std::memcpy(entry(n) + 16, payload.data(), std::min<std::size_t>(payload.size(), kRingEntryPayload));
    }
    void set_seq(std::uint64_t n, std::uint64_t seq) { std::memcpy(entry(n), &seq, 8); }
};

TEST(EventsRing, StartsAtTheHeadAndReadsForward) {
    Ring ring;
    ring.put(0, deck_event_record("old", 0));
    ring.set_head(1);
    EventsRingReader reader(ring.base());
    EXPECT_EQ(reader.cursor(), 1u);
    EXPECT_FALSE(reader.next_deck_event());  // cursor at head: nothing, nothing lost
    EXPECT_EQ(reader.lost_events(), 0u);

    ring.put(1, deck_event_record("loop_enter", 2, {1, 2.5, -3}));
    ring.put(2, Bytes{0x92, 0xa9, 'l', 'o', 'o', 'p', '_', 'e', 'x', 'i', 't', 0x01});  // ["loop_exit", 1]
    ring.set_head(3);
    auto first = reader.next_deck_event();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->event, "loop_enter");
    EXPECT_EQ(first->deck, 2);
    EXPECT_EQ(first->values, (std::vector<double>{1.0, 2.5, -3.0}));
    auto second = reader.next_deck_event();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->event, "loop_exit");
    EXPECT_TRUE(second->values.empty());
    EXPECT_FALSE(reader.next_deck_event());
    EXPECT_EQ(reader.lost_events(), 0u);
}

TEST(EventsRing, FallingBehindCountsTheLoss) {
    Ring ring;
    ring.set_head(1000);
    EventsRingReader reader(ring.base());
    // The writer got to 1300 meanwhile: events 1000..1043 were overwritten.
    for (std::uint64_t n = 1044; n < 1300; ++n) ring.put(n, deck_event_record("beat", 0));
    ring.set_head(1300);
    ring.put(1044, deck_event_record("first kept", 1));
    auto e = reader.next_deck_event();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->event, "first kept");
    EXPECT_EQ(reader.lost_events(), 44u);
    EXPECT_EQ(reader.cursor(), 1045u);
}

TEST(EventsRing, TornOtherKindAndUndecodableEntries) {
    Ring ring;
    EventsRingReader reader(ring.base());
    ring.put(0, deck_event_record("a", 0));
    ring.set_seq(0, 1);  // being rewritten: lost
    ring.put(1, deck_event_record("b", 0));
    ring.set_seq(1, 2 * (1 + 256 + 1));                                           // holds a later event: lost
    ring.put(2, deck_event_record("kind 3", 0), 3);                               // skipped, not lost
    ring.put(3, Bytes{0x91, 0xa9, 'l', 'o', 'o', 'p', '_', 'e', 'x', 'i', 't'});  // ["loop_exit"]: skipped
    ring.put(4, [] {  // {"Event": "x", "Deck": 256}: skipped
        test::mp::Writer w;
        w.map_header(2);
        w.str("Event");
        w.str("x");
        w.str("Deck");
        w.uint(256);
        return w.take();
    }());
    Bytes big = deck_event_record("big", 1);
    ring.put(5, big, 4, 5000);  // only 1024 bytes copied; trailing zeros do not make a packet
    ring.put(6, [] {
        test::mp::Writer w;
        w.map_header(4);
        w.str("Event");
        w.str("loop_exit");
        w.str("Deck");
        w.uint(1);
        w.str("Extra");
        w.array_header(1);
        w.uint(1);
        w.str("Values");
        w.nil();
        return w.take();
    }());
    ring.set_head(7);
    auto e = reader.next_deck_event();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->event, "big");
    EXPECT_EQ(reader.lost_events(), 2u);
    auto last = reader.next_deck_event();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->event, "loop_exit");
    EXPECT_TRUE(last->values.empty());
    EXPECT_EQ(reader.lost_events(), 2u);
}

TEST(EventsRing, HeadGoingBackPullsTheCursor) {
    Ring ring;
    ring.set_head(50);
    EventsRingReader reader(ring.base());
    ring.set_head(10);
    EXPECT_FALSE(reader.next_deck_event());
    EXPECT_EQ(reader.cursor(), 10u);
    EXPECT_EQ(reader.lost_events(), 0u);
    EventsRingReader none;
    EXPECT_FALSE(none.next_deck_event());
}

}  // namespace
}  // namespace nv::local_yrp
