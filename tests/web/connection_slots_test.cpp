// Who gives up a place when a newcomer finds the server full.
#include "web/connection_slots.h"

#include <gtest/gtest.h>

#include <vector>

namespace nv::web {
namespace {

using Clock = ConnectionSlots::Clock;
using namespace std::chrono_literals;

struct Held {
    const char* address;
    SlotState state;
    int since_s;
};

TEST(ConnectionSlots, WhoMakesRoom) {
    using enum SlotState;
    struct Case {
        const char* what;
        std::size_t capacity;
        std::vector<Held> held;
        const char* newcomer;
        int evicted;  // index into held; -1: nobody
        bool room;
    } cases[] = {
        {"below capacity", 3, {{"a", Answering, 0}, {"b", Waiting, 0}}, "c", -1, true},
        {"the longest waiting, not the first added",
         3,
         {{"a", Waiting, 5}, {"a", Waiting, 2}, {"b", Waiting, 4}},
         "c",
         1,
         true},
        {"answering connections keep their place",
         3,
         {{"a", Answering, 0}, {"a", Waiting, 7}, {"b", Answering, 1}},
         "c",
         1,
         true},
        {"all answering: refused", 2, {{"a", Answering, 0}, {"b", Answering, 1}}, "c", -1, false},
        {"a session over its share goes before a waiting one",
         4,
         {{"a", Session, 3}, {"c", Waiting, 0}, {"a", Session, 1}, {"a", Session, 2}},
         "b",
         2,
         true},
        {"sessions within their share stay",
         4,
         {{"a", Session, 0}, {"b", Session, 1}, {"c", Waiting, 5}, {"d", Session, 2}},
         "e",
         2,
         true},
        {"the newcomer's own address counts in the split",
         4,
         {{"a", Session, 0}, {"a", Session, 1}, {"a", Session, 2}, {"a", Session, 3}},
         "a",
         -1,
         false},
        {"the address furthest over, its oldest session",
         5,
         {{"d", Session, 0}, {"a", Session, 5}, {"a", Session, 3}, {"d", Session, 1}, {"a", Session, 4}},
         "b",
         2,
         true},
    };
    for (const auto& c : cases) {
        ConnectionSlots slots;
        const auto t0 = Clock::now();
        std::vector<int> closed;
        for (std::size_t i = 0; i < c.held.size(); ++i) {
            const auto& h = c.held[i];
            const auto id = slots.add(
                h.address, [&closed, i] { closed.push_back(static_cast<int>(i)); }, t0);
            slots.set_state(id, h.state == Waiting ? Answering : Waiting, t0);
            slots.set_state(id, h.state, t0 + std::chrono::seconds(h.since_s));
        }
        EXPECT_EQ(slots.make_room(c.newcomer, c.capacity), c.room) << c.what;
        EXPECT_EQ(closed, c.evicted < 0 ? std::vector<int>{} : std::vector<int>{c.evicted}) << c.what;
        EXPECT_EQ(slots.size(), c.held.size() - closed.size()) << c.what;
    }
}

TEST(ConnectionSlots, WaitingAgainAfterAnAnswerCountsFromThen) {
    ConnectionSlots slots;
    const auto t0 = Clock::now();
    std::vector<int> closed;
    const auto kept = slots.add(
        "a", [&] { closed.push_back(0); }, t0);
    slots.add(
        "b", [&] { closed.push_back(1); }, t0 + 3s);
    slots.set_state(kept, SlotState::Answering, t0 + 5s);
    slots.set_state(kept, SlotState::Waiting, t0 + 10s);
    slots.set_state(kept, SlotState::Waiting, t0 + 20s);  // no change: still waiting since 10 s
    ASSERT_TRUE(slots.make_room("c", 2));
    EXPECT_EQ(closed, std::vector<int>{1});

    // The evicted connection leaves the list at once; its own removal later changes nothing.
    const auto third = slots.add(
        "c", [&] { closed.push_back(2); }, t0 + 30s);
    slots.remove(third + 100);
    EXPECT_EQ(slots.size(), 2u);
    slots.close_all();
    EXPECT_EQ(closed, (std::vector<int>{1, 0, 2}));
    EXPECT_EQ(slots.size(), 0u);
}

}  // namespace
}  // namespace nv::web
