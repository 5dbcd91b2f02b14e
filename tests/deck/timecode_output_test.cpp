#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>

#include "harness.h"
#include "settings/timecode_text.h"

namespace msg = nv::msg;

using namespace nv::deck;
using namespace nv::deck::testing;
namespace nc = nv::msg::cmd;

namespace {

struct TcHarness : Harness {
    explicit TcHarness(double rate) {
        state().frame_rate = rate;
        state().on_air = 1;
        assign(1, kSource, 1);
        assign(2, kSource, 2);
        state().live_deck = 1;
    }
    struct Out {
        std::vector<std::string> published, artnet, midi;
        std::vector<nc::SendYrpLeaderPacket> leaders;
    };
    // One step with the live deck at `t` seconds.
    Out step(double t, std::uint8_t player = 1) {
        clear();
        time(player, t);
        Out out;
        for (const auto& c : drain(network_rx)) {
            if (auto* p = std::get_if<nc::PublishTimecode>(&c))
                out.published.push_back(
                    fmt::format("{:02}:{:02}:{:02}:{:02}", p->hours, p->minutes, p->seconds, p->frames));
            if (auto* a = std::get_if<nc::SendArtnetTimecode>(&c))
                out.artnet.push_back(
                    fmt::format("{:02}:{:02}:{:02}:{:02}", a->hours, a->minutes, a->seconds, a->frames));
            if (auto* l = std::get_if<nc::SendYrpLeaderPacket>(&c)) out.leaders.push_back(*l);
        }
        for (const auto& m : drain(midi_rx))
            if (auto* tc = std::get_if<msg::midi_out::Timecode>(&m))
                out.midi.push_back(fmt::format("{:02}:{:02}:{:02}:{:02}@{}", tc->hours, tc->minutes, tc->seconds,
                                               tc->frames, tc->rate));
        return out;
    }
};

// The middle of frame `n`, away from rounding at frame edges.
double mid_frame(std::int64_t n, double rate) { return (static_cast<double>(n) + 0.5) / rate; }

std::uint64_t label_to_frames(const std::string& text, double rate) {
    unsigned h, m, s, f;
    EXPECT_EQ(std::sscanf(text.c_str(), "%u:%u:%u:%u", &h, &m, &s, &f), 4);
    return nv::settings::fields_to_frames({h, m, s, f}, rate);
}

}  // namespace

// Two seconds of playback at each frame rate and update rate: at least every second frame
// arrives, all of them go out in order; slower updates emit the current frame once per step.
TEST(TimecodeOutput, SequencesAtEveryRate) {
    for (double rate : {24.0, 25.0, 29.97, 30.0}) {
        for (double updates : {100.0, 60.0, 50.0, 20.0, 15.0, 12.0, 10.0, 7.0}) {
            SCOPED_TRACE(fmt::format("{} fps, {} updates/s", rate, updates));
            TcHarness h(rate);
            const std::int64_t first = std::llround(59.0 * rate);  // across a minute: 29.97 drops labels there
            std::vector<std::uint64_t> emitted;
            std::int64_t last_total = 0;
            for (int i = 0; i <= 2 * updates; ++i) {
                const std::int64_t total = first + static_cast<std::int64_t>(std::floor(i * rate / updates));
                const auto out = h.step(mid_frame(total, rate));
                const std::int64_t advance = i == 0 ? 1 : total - last_total;
                ASSERT_EQ(out.published.size(), advance == 0 ? 0u : advance == 2 ? 2u : 1u);
                last_total = total;
                for (const auto& label : out.published) emitted.push_back(label_to_frames(label, rate));
                EXPECT_EQ(out.artnet, i == 0 ? std::vector<std::string>{} : out.published);  // gate opens on step 2
            }
            ASSERT_FALSE(emitted.empty());
            EXPECT_EQ(emitted.back(), static_cast<std::uint64_t>(last_total));
            for (std::size_t i = 1; i < emitted.size(); ++i) {
                ASSERT_GT(emitted[i], emitted[i - 1]);
                if (updates >= rate / 2) {
                    ASSERT_EQ(emitted[i], emitted[i - 1] + 1);
                }
            }
        }
    }
}

TEST(TimecodeOutput, DropFrameLabelsAtTheMinute) {
    TcHarness h(29.97);
    const std::int64_t minute = 1800;  // frame count where label 00:01:00:02 starts
    h.step(mid_frame(minute - 2, 29.97));
    auto a = h.step(mid_frame(minute - 1, 29.97));
    auto b = h.step(mid_frame(minute + 1, 29.97));
    EXPECT_EQ(a.published, (std::vector<std::string>{"00:00:59:29"}));
    EXPECT_EQ(b.published, (std::vector<std::string>{"00:01:00:02", "00:01:00:03"}));
    EXPECT_EQ(b.midi, (std::vector<std::string>{"00:01:00:02@29", "00:01:00:03@29"}));
}

TEST(TimecodeOutput, EdgeSteps) {
    TcHarness h(30.0);
    // The first step emits one frame and announces the leader.
    auto out = h.step(mid_frame(29, 30.0));
    EXPECT_EQ(out.published, (std::vector<std::string>{"00:00:00:29"}));
    EXPECT_EQ(out.leaders.size(), 1u);
    EXPECT_TRUE(out.artnet.empty());  // continuity is not known yet

    // Frame 29 to frame 1 of the next second: the frame between goes out too; no leader.
    out = h.step(mid_frame(31, 30.0));
    EXPECT_EQ(out.published, (std::vector<std::string>{"00:00:01:00", "00:00:01:01"}));
    EXPECT_EQ(out.artnet, out.published);
    EXPECT_TRUE(out.leaders.empty());

    // Three frames at once: the current one (earlier builds emitted nothing here).
    out = h.step(mid_frame(34, 30.0));
    EXPECT_EQ(out.published, (std::vector<std::string>{"00:00:01:04"}));
    EXPECT_EQ(out.leaders.size(), 1u);

    // Whole-second seek: same frame within the second, still a new frame.
    out = h.step(mid_frame(64, 30.0));
    EXPECT_EQ(out.published, (std::vector<std::string>{"00:00:02:04"}));
    EXPECT_TRUE(out.artnet.empty());  // 30 frames is no continuous step

    // Seek of 5.5 s: one frame to the web only; the next small step reopens the gate.
    out = h.step(mid_frame(64 + 165, 30.0));
    EXPECT_EQ(out.published, (std::vector<std::string>{"00:00:07:19"}));
    EXPECT_TRUE(out.artnet.empty());
    EXPECT_TRUE(out.midi.empty());
    out = h.step(mid_frame(64 + 166, 30.0));
    EXPECT_EQ(out.artnet, (std::vector<std::string>{"00:00:07:20"}));
    EXPECT_EQ(out.midi, (std::vector<std::string>{"00:00:07:20@30"}));

    // Same frame again: nothing.
    out = h.step(mid_frame(64 + 166, 30.0) + 0.001);
    EXPECT_TRUE(out.published.empty());

    // Backwards: the new position, once.
    out = h.step(mid_frame(10, 30.0));
    EXPECT_EQ(out.published, (std::vector<std::string>{"00:00:00:10"}));
}

TEST(TimecodeOutput, GateFollowsOnAirAndLiveDeck) {
    TcHarness h(25.0);
    h.time(2, mid_frame(500, 25.0));
    h.step(mid_frame(1, 25.0));
    auto out = h.step(mid_frame(2, 25.0));
    EXPECT_EQ(out.artnet.size(), 1u);

    h.state().on_air = 0;
    out = h.step(mid_frame(3, 25.0));
    EXPECT_EQ(out.published.size(), 1u);
    EXPECT_TRUE(out.artnet.empty());
    EXPECT_TRUE(out.midi.empty());
    h.state().on_air = 1;

    h.state().live_deck = 2;  // deck 2 sits at frame 500: first step after the switch is not continuous
    out = h.step(mid_frame(501, 25.0), 2);
    EXPECT_EQ(out.published, (std::vector<std::string>{"00:00:20:01"}));
    EXPECT_TRUE(out.artnet.empty());
    out = h.step(mid_frame(502, 25.0), 2);
    EXPECT_EQ(out.artnet, (std::vector<std::string>{"00:00:20:02"}));

    // Busy MIDI output: that frame skips MIDI only.
    std::unique_lock busy(h.ctx.midi->mutex);
    out = h.step(mid_frame(503, 25.0), 2);
    EXPECT_EQ(out.artnet.size(), 1u);
    busy.unlock();
    EXPECT_TRUE(drain(h.midi_rx).empty());
}

TEST(TimecodeOutput, NoLiveDeckAndNegativeTime) {
    TcHarness h(30.0);
    h.state().live_deck = 0;
    auto out = h.step(5.0);
    EXPECT_EQ(out.published, (std::vector<std::string>{"00:00:00:00"}));  // first step, live time 0
    out = h.step(6.0);
    EXPECT_TRUE(out.published.empty());

    h.state().live_deck = 1;
    h.state().timecode_offset = -10.0;
    out = h.step(2.0);                   // live time −8 s
    EXPECT_TRUE(out.published.empty());  // still frame 0
    h.state().timecode_offset = 3600.0 * 300;
    out = h.step(2.0);  // hours beyond 255 are sent as 255
    EXPECT_EQ(out.published.at(0).substr(0, 3), "255");
}

TEST(TimecodeOutput, LeaderPacketRereadsTheProjectNameOnlyWhenFlagged) {
    TcHarness h(30.0);
    h.ctx.project_name->text = "Show";
    auto out = h.step(1.0);
    ASSERT_EQ(out.leaders.size(), 1u);
    EXPECT_EQ(out.leaders[0], (nc::SendYrpLeaderPacket{1, 1.0, ""}));
    h.state().project_name_changed = 1;
    out = h.step(2.0);
    EXPECT_EQ(out.leaders.at(0), (nc::SendYrpLeaderPacket{1, 2.0, "Show"}));
    h.state().project_name_changed = 0;
    h.ctx.project_name->text = "Other";
    out = h.step(3.0);
    EXPECT_EQ(out.leaders.at(0).project, "Show");
}
