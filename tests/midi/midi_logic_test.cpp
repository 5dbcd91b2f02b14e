#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "midi/clock_schedule.h"
#include "midi/midi_input.h"
#include "midi/midi_message.h"
#include "midi/mtc.h"
#include "settings/timecode_text.h"

namespace nv::midi {
namespace {

using namespace std::chrono_literals;
using Timecode = msg::midi_out::Timecode;

TEST(MidiMessages, ChannelMessagesMaskDataAndChannel) {
    EXPECT_EQ(encode(out::NoteOn{1, 60, 100}), (Bytes{0x91, 60, 100}));
    EXPECT_EQ(encode(out::NoteOn{0x13, 0xFF, 0x80}), (Bytes{0x93, 0x7F, 0x00}));
    EXPECT_EQ(encode(out::NoteOff{2, 61}), (Bytes{0x82, 61, 0}));
    EXPECT_EQ(encode(out::ControlChange{15, 7, 127}), (Bytes{0xBF, 7, 127}));
    EXPECT_EQ(encode(out::ProgramChange{0, 200}), (Bytes{0xC0, 200 & 0x7F}));
}

TEST(MidiMessages, LearnTargetsOfTheMappingWindowActions) {
    EXPECT_EQ(learn_target_for(1, 3)->event, msg::EventType(msg::NumericEvent{0, 0, 3.0}));
    EXPECT_EQ(learn_target_for(4, 2)->event, msg::EventType(msg::NumericEvent{4, 0, 2.0}));
    EXPECT_EQ(learn_target_for(2, 1)->event, msg::EventType(msg::StringEvent{2, 1, ""}));
    EXPECT_EQ(learn_target_for(3, 6)->event, msg::EventType(msg::StringEvent{3, 6, ""}));
    EXPECT_FALSE(learn_target_for(0, 1));
    EXPECT_FALSE(learn_target_for(5, 1));
}

TEST(MidiInput, KeysOfIncomingMessages) {
    using settings::MidiCc, settings::MidiNote, settings::MidiProgram;
    const std::vector<std::pair<Bytes, std::optional<settings::MidiInputEvents>>> cases = {
        {{0x90, 36, 100}, MidiNote{0, 36}},
        {{0x9F, 36, 1}, MidiNote{15, 36}},
        {{0x90, 36, 0}, std::nullopt},  // note on with velocity 0 is a note off
        {{0x80, 36, 64}, std::nullopt},
        {{0xB2, 7, 0}, MidiCc{2, 7}},
        {{0xC5, 9}, MidiProgram{5, 9}},
        {{0xB0, 7}, std::nullopt},         // truncated
        {{0x90, 0x80, 10}, std::nullopt},  // data byte with the top bit set
        {{0xF8}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& [bytes, key] : cases) EXPECT_EQ(input_key(bytes), key) << int(bytes.empty() ? 0 : bytes[0]);
}

TEST(MidiInput, MappedInputPublishesAndLearnBindsOnceAndSaves) {
    auto map = std::make_shared<EventMapHandle>();
    auto learn = std::make_shared<LearnSlot>();
    std::vector<msg::EventType> published;
    std::vector<settings::MidiMappingEntries> saved;
    map->map[settings::MidiNote{0, 36}] = msg::StringEvent{2, 1, ""};
    InputContext ctx{map, learn, [&](msg::EventType e) { published.push_back(e); },
                     [&](const settings::MidiMappingEntries& e) { saved.push_back(e); }};

    handle_input(ctx, Bytes{0x90, 36, 90});
    handle_input(ctx, Bytes{0x90, 37, 90});  // not mapped
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0], msg::EventType(msg::StringEvent{2, 1, ""}));

    // Learn: the next control binds (replacing the note's old binding) and is not published.
    learn->target = learn_target_for(1, 4);
    handle_input(ctx, Bytes{0x90, 36, 0});  // note off: not a control that moved
    EXPECT_TRUE(learn->target);
    handle_input(ctx, Bytes{0x90, 36, 127});
    EXPECT_FALSE(learn->target);
    EXPECT_EQ(published.size(), 1u);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].size(), 1u);
    EXPECT_EQ(map->map.at(settings::MidiNote{0, 36}), msg::EventType(msg::NumericEvent{0, 0, 4.0}));
    // One binding per learn: the next press publishes.
    handle_input(ctx, Bytes{0x90, 36, 127});
    EXPECT_EQ(published.size(), 2u);
}

TEST(ClockSchedule, PeriodFollowsTheTempoAndAStallDoesNotBurst) {
    const TimePoint t0{};
    ClockSchedule c(t0 + kDefaultClockPeriod);
    EXPECT_EQ(c.period(), 20'833'333ns);
    EXPECT_FALSE(c.take_due(t0));
    EXPECT_TRUE(c.take_due(t0 + kDefaultClockPeriod));
    EXPECT_FALSE(c.take_due(t0 + kDefaultClockPeriod));

    c.set_tempo(125.0);
    EXPECT_EQ(c.period(), 20'000'000ns);
    for (double bad : {0.0, -5.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        c.set_tempo(bad);
        EXPECT_EQ(c.period(), 20'000'000ns);
    }
    c.set_tempo(1e9);
    EXPECT_EQ(c.period(), clock_period(ClockSchedule::kMaxBpm));
    c.set_tempo(0.001);
    EXPECT_EQ(c.period(), clock_period(ClockSchedule::kMinBpm));

    // 24 pulses per beat at 120 BPM over one second of steps.
    ClockSchedule d(t0, kDefaultClockPeriod);
    int pulses = 0;
    for (auto t = t0; t < t0 + 1s; t += 100us) pulses += d.take_due(t) ? 1 : 0;
    EXPECT_EQ(pulses, 48);
    // A second without looking: one pulse, then the schedule continues from now.
    int burst = 0;
    while (d.take_due(t0 + 2s)) ++burst;
    EXPECT_EQ(burst, 1);
    EXPECT_EQ(d.deadline(), t0 + 2s + kDefaultClockPeriod);
}

// Reassembles quarter frames the way a receiver does: eight pieces, 0 to 7, make one label.
struct QfDecoder {
    std::map<int, std::uint8_t> pieces;
    std::vector<std::array<int, 5>> labels;  // h, m, s, f, rate code
    void feed(const Bytes& b) {
        if (b.size() != 2 || b[0] != 0xF1) return;
        const int piece = b[1] >> 4;
        if (piece == 0) pieces.clear();
        pieces[piece] = b[1] & 0x0F;
        if (piece == 7 && pieces.size() == 8) {
            labels.push_back({pieces[6] | ((pieces[7] & 1) << 4), pieces[4] | (pieces[5] << 4),
                              pieces[2] | (pieces[3] << 4), pieces[0] | (pieces[1] << 4), pieces[7] >> 1});
        }
    }
};

TEST(Mtc, QuarterFramesReassembleToTheLabelsAtEachRate) {
    for (std::uint8_t rate : {24, 25, 29, 30}) {
        const double fps = mtc_fps(mtc_rate_code(rate));
        MtcSender mtc;
        QfDecoder dec;
        std::vector<Bytes> full;
        TimePoint t{};
        const auto frame = std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 / fps));
        const std::uint64_t start = settings::fields_to_frames({0, 59, 59, 0}, fps);
        for (std::uint64_t n = start; n < start + 200; ++n) {
            const auto f = settings::frames_to_fields(n, fps);
            const Timecode tc{static_cast<std::uint8_t>(f.hours), static_cast<std::uint8_t>(f.minutes),
                              static_cast<std::uint8_t>(f.seconds), static_cast<std::uint8_t>(f.frames), rate};
            for (auto& b : mtc.on_timecode(tc, t)) (b.size() == 2 ? dec.feed(b) : full.push_back(b));
            // Quarter frames come out a quarter frame apart.
            int within = 0;
            for (auto q = t; q < t + frame; q += frame / 8) {
                for (auto& b : mtc.take_due(q)) {
                    dec.feed(b);
                    ++within;
                }
            }
            EXPECT_LE(within, 4);
            t += frame;
        }
        EXPECT_EQ(full.size(), 1u) << int(rate);  // only the first label
        ASSERT_GE(dec.labels.size(), 99u) << int(rate);
        // Every second label, in order, each from one frame.
        for (std::size_t i = 0; i < dec.labels.size(); ++i) {
            const auto f = settings::frames_to_fields(start + 2 * i, fps);
            const std::array<int, 5> want{int(f.hours), int(f.minutes), int(f.seconds), int(f.frames),
                                          mtc_rate_code(rate)};
            ASSERT_EQ(dec.labels[i], want) << int(rate) << " label " << i;
        }
    }
}

TEST(Mtc, AJumpSendsAFullFrameAndRestartsTheSequence) {
    MtcSender mtc;
    TimePoint t{};
    auto first = mtc.on_timecode(Timecode{1, 2, 3, 4, 25}, t);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first[0], (Bytes{0xF0, 0x7F, 0x7F, 0x01, 0x01, (1 << 5) | 1, 2, 3, 4, 0xF7}));
    (void)mtc.take_due(t + 1s);
    auto next = mtc.on_timecode(Timecode{1, 2, 3, 5, 25}, t + 40ms);
    for (auto& b : next) EXPECT_EQ(b.size(), 2u);  // continuous: quarter frames only
    auto jump = mtc.on_timecode(Timecode{1, 2, 10, 0, 25}, t + 80ms);
    ASSERT_GE(jump.size(), 2u);
    // Still-queued quarter frames of the old frame go first, then the full frame, then piece 0.
    auto it = std::find_if(jump.begin(), jump.end(), [](const Bytes& b) { return b.size() == 10; });
    ASSERT_NE(it, jump.end());
    ASSERT_NE(it + 1, jump.end());
    EXPECT_EQ((*(it + 1))[1] >> 4, 0);
    // 29.97 carries rate code 2; hours wrap at 24.
    EXPECT_EQ(full_frame_message(Timecode{25, 0, 0, 2, 29})[5], (2 << 5) | 1);
}

}  // namespace
}  // namespace nv::midi
