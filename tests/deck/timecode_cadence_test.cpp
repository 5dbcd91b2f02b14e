#include "deck/timecode_cadence.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <variant>

#include "deck/live_clock.h"
#include "settings/timecode_text.h"

namespace msg = nv::msg;
namespace nc = nv::msg::cmd;

using namespace nv::deck;
using TimePoint = std::chrono::steady_clock::time_point;

namespace {

std::int64_t ns(double seconds) { return std::llround(seconds * 1e9); }
TimePoint at(std::int64_t ns) { return TimePoint(std::chrono::nanoseconds(ns)); }

std::string label(std::uint8_t h, std::uint8_t m, std::uint8_t s, std::uint8_t f) {
    return fmt::format("{:02}:{:02}:{:02}:{:02}", h, m, s, f);
}

std::uint64_t label_to_frames(const std::string& text, double rate) {
    unsigned h, m, s, f;
    EXPECT_EQ(std::sscanf(text.c_str(), "%u:%u:%u:%u", &h, &m, &s, &f), 4);
    return nv::settings::fields_to_frames({h, m, s, f}, rate);
}

// What one tick sent.
struct Tick {
    std::int64_t now_ns;
    std::vector<std::string> artnet, web;
    std::vector<nc::SendYrpLeaderPacket> leaders;
};

// A live clock fed by position reports and the cadence run at the instants it asks for.
struct Rig {
    explicit Rig(double fps) : fps(fps) {}

    void report(std::int64_t now_ns, double position, double pitch = 1.0, std::uint8_t deck = 1) {
        state->live_clock.store(clock.update({now_ns, position, pitch, fps, deck, on_air, true, 1}));
    }
    Tick tick(std::int64_t now_ns) {
        std::vector<msg::NetworkCommand> out;
        next_ns = msg::steady_ns(cadence.tick(at(now_ns), out));
        Tick t{now_ns, {}, {}, {}};
        for (const auto& c : out) {
            if (auto* a = std::get_if<nc::SendArtnetTimecode>(&c)) {
                EXPECT_EQ(a->frame_rate, fps);
                t.artnet.push_back(label(a->hours, a->minutes, a->seconds, a->frames));
            }
            if (auto* p = std::get_if<nc::PublishTimecode>(&c)) {
                EXPECT_EQ(p->frame_rate, static_cast<float>(fps));
                t.web.push_back(label(p->hours, p->minutes, p->seconds, p->frames));
            }
            if (auto* l = std::get_if<nc::SendYrpLeaderPacket>(&c)) t.leaders.push_back(*l);
        }
        return t;
    }
    // Plays from `position` at `pitch` with `hz` reports per second, from `from` to `to` seconds,
    // ticking whenever the cadence asks; returns the ticks that sent something.
    std::vector<Tick> play(double from, double to, double position, double hz, double pitch = 1.0) {
        std::vector<Tick> sent;
        std::int64_t report_ns = ns(from);
        next_ns = std::max(next_ns, report_ns);
        int k = 0;
        while (std::min(report_ns, next_ns) <= ns(to)) {
            if (report_ns <= next_ns) {
                report(report_ns, position + pitch * (report_ns - ns(from)) * 1e-9, pitch);
                report_ns = ns(from + ++k / hz);
                continue;
            }
            auto t = tick(next_ns);
            EXPECT_LE(t.artnet.size(), 1u);
            if (!t.web.empty()) sent.push_back(std::move(t));
        }
        return sent;
    }

    double fps;
    bool on_air = true;
    std::shared_ptr<SharedDeckState> state = std::make_shared<SharedDeckState>();
    std::shared_ptr<ProjectName> project = std::make_shared<ProjectName>();
    TimecodeCadence cadence{state, project};
    LiveClock clock;
    std::int64_t next_ns = 0;
};

}  // namespace

// Steady play: every frame once, in order, on Art-Net, the web and the leader packet alike, each
// at its frame edge whatever the update rate and pitch; 29.97 carries drop-frame labels.
TEST(TimecodeCadence, EveryFrameOnceAtItsEdge) {
    struct Case {
        double fps, hz, pitch, start;
    };
    for (const Case c : {Case{25.0, 30.0, 1.0, 10.0}, Case{29.97, 10.0, 1.0, 55.0}, Case{30.0, 100.0, 1.08, 0.0},
                         Case{24.0, 7.0, 0.92, 0.0}}) {
        SCOPED_TRACE(fmt::format("{} fps, {} Hz, pitch {}", c.fps, c.hz, c.pitch));
        Rig rig(c.fps);
        const auto sent = rig.play(1.0, 9.0, c.start, c.hz, c.pitch);
        ASSERT_GT(sent.size(), 100u);
        for (std::size_t i = 0; i < sent.size(); ++i) {
            const auto& t = sent[i];
            ASSERT_EQ(t.artnet.size(), 1u);
            EXPECT_EQ(t.web, t.artnet);
            ASSERT_EQ(t.leaders.size(), 1u);
            EXPECT_EQ(t.leaders[0].live_deck, 1);
            const auto frame = label_to_frames(t.artnet[0], c.fps);
            const double playhead = c.start + c.pitch * (t.now_ns * 1e-9 - 1.0);
            EXPECT_NEAR(t.leaders[0].position, playhead, 1e-6);
            if (i == 0) continue;
            ASSERT_EQ(frame, label_to_frames(sent[i - 1].artnet[0], c.fps) + 1) << t.artnet[0];
            // Sent within a millisecond of the instant the playhead entered the frame.
            const double edge = 1.0 + (frame / c.fps - c.start) / c.pitch;
            EXPECT_NEAR(t.now_ns * 1e-9, edge, 0.001) << t.artnet[0];
        }
        if (c.fps == 29.97) {
            std::vector<std::string> labels;
            for (const auto& t : sent) labels.push_back(t.artnet[0]);
            const auto minute = std::find(labels.begin(), labels.end(), "00:00:59:29");
            ASSERT_NE(minute, labels.end());
            EXPECT_EQ(*(minute + 1), "00:01:00:02");
        }
    }
}

TEST(TimecodeCadence, SeekSendsTheNewFrameOnceThenCarriesOn) {
    Rig rig(30.0);
    rig.play(0.0, 2.0, 10.0, 30.0);
    // A seek of +30 s arrives between two frame edges: the next tick shows it, once, with no frames between.
    rig.report(ns(2.01), 42.01);
    auto t = rig.tick(ns(2.0105));
    EXPECT_EQ(t.artnet, (std::vector<std::string>{"00:00:42:00"}));
    EXPECT_EQ(t.web, t.artnet);
    const auto after = rig.play(2.02, 3.0, 42.02, 30.0);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.front().artnet, (std::vector<std::string>{"00:00:42:01"}));
    // Backwards by 10 s.
    rig.report(ns(3.0051), 22.0);
    t = rig.tick(ns(3.006));
    EXPECT_EQ(t.artnet, (std::vector<std::string>{"00:00:22:00"}));
}

TEST(TimecodeCadence, LateTickSendsOnlyTheCurrentFrame) {
    Rig rig(25.0);
    rig.play(0.0, 1.0, 10.0, 30.0);
    for (int k = 31; k <= 33; ++k) rig.report(ns(k / 30.0), 10.0 + k / 30.0);
    const auto t = rig.tick(ns(1.1));  // two frame edges passed since the last tick
    EXPECT_EQ(t.artnet, (std::vector<std::string>{"00:00:11:02"}));
    EXPECT_EQ(t.leaders.size(), 1u);
}

TEST(TimecodeCadence, OffAirSendsWebTimecodeOnly) {
    Rig rig(25.0);
    rig.on_air = false;
    const auto sent = rig.play(0.0, 1.0, 10.0, 30.0);
    ASSERT_GT(sent.size(), 20u);
    for (const auto& t : sent) {
        EXPECT_TRUE(t.artnet.empty());
        EXPECT_EQ(t.web.size(), 1u);
        EXPECT_EQ(t.leaders.size(), 1u);
    }
}

TEST(TimecodeCadence, StoppedDeckSendsNothingNew) {
    Rig rig(25.0);
    rig.play(0.0, 1.0, 10.0, 30.0);
    // The deck stops at 11.0: it keeps reporting that position.
    std::vector<Tick> after;
    std::int64_t report_ns = ns(1.0);
    for (int k = 1; k <= 60; ++k) {
        rig.report(report_ns, 11.0);
        const std::int64_t next_report = ns(1.0 + k / 30.0);
        while (rig.next_ns < next_report) {
            auto t = rig.tick(rig.next_ns);
            if (!t.web.empty()) after.push_back(t);
        }
        report_ns = next_report;
    }
    // At most the frame the line stood on and the stop frame itself, none past a frame beyond the stop.
    EXPECT_LE(after.size(), 2u);
    for (const auto& t : after) EXPECT_LE(label_to_frames(t.artnet.at(0), 25.0), 276u);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.back().artnet, (std::vector<std::string>{"00:00:11:00"}));
    // Standing still it looks again within the poll period.
    const auto now = rig.next_ns;
    EXPECT_TRUE(rig.tick(now).web.empty());
    EXPECT_EQ(rig.next_ns - now, std::chrono::nanoseconds(kTimecodePoll).count());
}

// The deck stops at 11.02 s (frame 275) right after a report; its next report says so with pitch 0.
// Meanwhile the line ran on into frame 276: the stop frame goes out once, then nothing.
TEST(TimecodeCadence, PitchZeroStopEndsOnTheStopFrame) {
    Rig rig(25.0);
    rig.play(0.0, 1.0, 10.02, 30.0);
    std::vector<std::string> artnet;
    const std::int64_t stop_report = ns(1.0 + 1.0 / 30);
    while (rig.next_ns < stop_report)
        for (auto& a : rig.tick(rig.next_ns).artnet) artnet.push_back(a);
    EXPECT_EQ(artnet, (std::vector<std::string>{"00:00:11:01"}));  // the run-on
    rig.report(stop_report, 11.02, 0.0);
    artnet.clear();
    while (rig.next_ns < ns(3.0))
        for (auto& a : rig.tick(rig.next_ns).artnet) artnet.push_back(a);
    EXPECT_EQ(artnet, (std::vector<std::string>{"00:00:11:00"}));
}

TEST(TimecodeCadence, NoLiveDeckSendsNothing) {
    Rig rig(30.0);
    const auto t = rig.tick(ns(1.0));
    EXPECT_TRUE(t.web.empty());
    EXPECT_EQ(rig.next_ns - ns(1.0), std::chrono::nanoseconds(kTimecodePoll).count());
    rig.report(ns(1.0), 5.0, 1.0, 0);
    EXPECT_TRUE(rig.tick(ns(1.1)).web.empty());
}

TEST(TimecodeCadence, NewLiveDeckIsShownOnce) {
    Rig rig(25.0);
    rig.play(0.0, 1.0, 10.0, 30.0);
    rig.report(ns(1.01), 80.0, 1.0, 2);
    const auto t = rig.tick(ns(1.011));
    EXPECT_EQ(t.artnet, (std::vector<std::string>{"00:01:20:00"}));
    ASSERT_EQ(t.leaders.size(), 1u);
    EXPECT_EQ(t.leaders[0].live_deck, 2);
}

TEST(TimecodeCadence, NegativeTimeAndHoursBeyondRange) {
    Rig rig(30.0);
    rig.report(ns(1.0), -8.0);
    auto t = rig.tick(ns(1.0));
    EXPECT_EQ(t.web, (std::vector<std::string>{"00:00:00:00"}));
    EXPECT_TRUE(rig.tick(ns(1.5)).web.empty());  // still frame 0: nothing again
    rig.report(ns(1.6), 3600.0 * 300);
    t = rig.tick(ns(1.6));
    ASSERT_EQ(t.web.size(), 1u);
    EXPECT_EQ(t.web[0].substr(0, 3), "255");
}

TEST(TimecodeCadence, LeaderPacketRereadsTheProjectNameOnlyWhenFlagged) {
    Rig rig(30.0);
    rig.project->text = "Show";
    rig.report(ns(1.0), 1.0);
    auto t = rig.tick(ns(1.0));
    ASSERT_EQ(t.leaders.size(), 1u);
    EXPECT_EQ(t.leaders[0], (nc::SendYrpLeaderPacket{1, 1.0, ""}));
    rig.state->project_name_changed = 1;
    rig.report(ns(1.1), 2.0);
    t = rig.tick(ns(1.1));
    EXPECT_EQ(t.leaders.at(0), (nc::SendYrpLeaderPacket{1, 2.0, "Show"}));
    rig.state->project_name_changed = 0;
    rig.project->text = "Other";
    rig.report(ns(1.2), 3.0);
    t = rig.tick(ns(1.2));
    EXPECT_EQ(t.leaders.at(0).project, "Show");
}
