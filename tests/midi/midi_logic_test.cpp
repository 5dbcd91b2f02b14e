#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <functional>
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
    std::vector<std::pair<int, int>> learned;  // (action, deck), each after its save
    map->map[settings::MidiNote{0, 36}] = msg::StringEvent{2, 1, ""};
    InputContext ctx{map, learn, [&](msg::EventType e) { published.push_back(e); },
                     [&](const settings::MidiMappingEntries& e) { saved.push_back(e); },
                     [&](int action, int deck) {
                         EXPECT_EQ(saved.size(), learned.size() + 1);
                         learned.emplace_back(action, deck);
                     }};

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
    EXPECT_EQ(learned, (std::vector<std::pair<int, int>>{{1, 4}}));
    // One binding per learn: the next press publishes and reports no learn.
    handle_input(ctx, Bytes{0x90, 36, 127});
    EXPECT_EQ(published.size(), 2u);
    EXPECT_EQ(learned.size(), 1u);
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

// The clock line of a deck playing from `position` at instant 0.
msg::ClockLine playing(double position, double rate, double fps) {
    msg::ClockLine line;
    line.anchor_position = position;
    line.rate = rate;
    line.hold_ns = std::numeric_limits<std::int64_t>::max();
    line.frame_rate = fps;
    line.epoch = 1;
    line.live_deck = 1;
    line.running = true;
    line.on_air = true;
    return line;
}

struct Sent {
    std::int64_t at;
    Bytes bytes;
};

// Drives an MtcClock as the worker does: a poll at every deadline and every 4 ms between them.
std::vector<Sent> drive(const std::function<msg::ClockLine(std::int64_t)>& line_at, std::int64_t to_ns) {
    MtcClock mtc;
    std::vector<Sent> sent;
    for (std::int64_t t = 0; t < to_ns;) {
        for (auto& b : mtc.poll(line_at(t), TimePoint(std::chrono::nanoseconds(t)))) sent.push_back({t, b});
        std::int64_t next = t + 4'000'000;
        if (auto d = mtc.next_deadline()) next = std::min(next, msg::steady_ns(*d));
        t = std::max(next, t + 1);
    }
    return sent;
}

std::vector<Sent> quarters_of(const std::vector<Sent>& sent) {
    std::vector<Sent> q;
    for (const auto& s : sent)
        if (s.bytes.size() == 2) q.push_back(s);
    return q;
}

std::int64_t label_frames(const std::array<int, 5>& l, double fps) {
    return static_cast<std::int64_t>(settings::fields_to_frames(
        {std::uint32_t(l[0]), std::uint32_t(l[1]), std::uint32_t(l[2]), std::uint32_t(l[3])}, fps));
}

TEST(MtcClock, QuarterFramesFollowTheClockAtFrameCadence) {
    struct Case {
        double fps;
        double rate;
        std::uint64_t start;  // first frame, on a frame boundary
        int rate_code;
    };
    const Case cases[] = {
        {25.0, 1.0, 100, 1},
        {25.0, 1.08, 100, 1},  // pitch: a quarter frame every 10 ms / 1.08
        {24.0, 0.92, 86'400 - 30, 0},
        {30.0, 1.0, 108'000 - 40, 3},
        {29.97, 1.0, settings::fields_to_frames({0, 0, 59, 20}, 29.97), 2},  // across a dropped label
    };
    for (const auto& c : cases) {
        const double start_pos = static_cast<double>(c.start) / c.fps;
        const auto sent = drive([&](std::int64_t) { return playing(start_pos, c.rate, c.fps); }, 2'000'000'000);
        ASSERT_FALSE(sent.empty());
        const auto f = settings::frames_to_fields(c.start, c.fps);
        EXPECT_EQ(sent[0].bytes,
                  full_frame_message({std::uint8_t(f.hours), std::uint8_t(f.minutes), std::uint8_t(f.seconds),
                                      std::uint8_t(f.frames), std::uint8_t(c.fps)}))
            << c.fps;
        const auto q = quarters_of(sent);
        EXPECT_EQ(q.size() + 1, sent.size()) << c.fps << " a full frame only at the start";
        const double spacing = 1e9 / (c.fps * 4.0 * c.rate);
        ASSERT_GE(q.size(), 150u) << c.fps;
        EXPECT_EQ(q[0].at, 0) << c.fps;
        QfDecoder dec;
        for (std::size_t i = 0; i < q.size(); ++i) {
            EXPECT_EQ(q[i].bytes[1] >> 4, int(i % 8)) << c.fps << " #" << i;
            EXPECT_NEAR(double(q[i].at), double(i) * spacing, 2.0) << c.fps << " #" << i;
            dec.feed(q[i].bytes);
        }
        ASSERT_EQ(dec.labels.size(), q.size() / 8) << c.fps;
        for (std::size_t i = 0; i < dec.labels.size(); ++i) {
            EXPECT_EQ(dec.labels[i][4], c.rate_code);
            EXPECT_EQ(label_frames(dec.labels[i], c.fps), std::int64_t(c.start + 2 * i)) << c.fps << " label " << i;
        }
    }
}

TEST(MtcClock, UpdateRateAndSmallReanchorsDoNotChangeWhatIsSent) {
    const auto line = playing(4.0, 1.0, 25.0);
    const auto steady = drive([&](std::int64_t) { return line; }, 1'500'000'000);
    // Re-anchored on the same line at 10 Hz with jittered instants, as deck processing does.
    const auto updated = drive(
        [&](std::int64_t t) {
            auto l = line;
            const std::int64_t step = 100'000'000;
            l.anchor_ns = std::max<std::int64_t>(0, t / step * step - (t / step % 3) * 3'000'000);
            l.anchor_position = msg::position_at(line, l.anchor_ns);
            return l;
        },
        1'500'000'000);
    ASSERT_EQ(updated.size(), steady.size());
    for (std::size_t i = 0; i < steady.size(); ++i) {
        EXPECT_EQ(updated[i].bytes, steady[i].bytes) << i;
        EXPECT_NEAR(double(updated[i].at), double(steady[i].at), 2.0) << i;
    }
}

TEST(MtcClock, ASeekSendsOneFullFrameThenASequenceFromTheNewLabel) {
    for (double target : {30.0, 30.013}) {  // on a frame boundary, and inside frame 750
        const std::int64_t seek_at = 500'000'000;
        const auto sent = drive(
            [&](std::int64_t t) {
                if (t < seek_at) return playing(4.0, 1.0, 25.0);
                auto l = playing(target, 1.0, 25.0);
                l.anchor_ns = seek_at;
                l.epoch = 2;
                return l;
            },
            1'000'000'000);
        std::vector<Sent> full;
        for (const auto& s : sent)
            if (s.bytes.size() == 10) full.push_back(s);
        ASSERT_EQ(full.size(), 2u) << target;
        EXPECT_EQ(full[1].at, seek_at);
        EXPECT_EQ(full[1].bytes, full_frame_message({0, 0, 30, 0, 25}));
        // Before the seek: whole sequences up to the last quarter at 490 ms.
        std::vector<Sent> after;
        for (const auto& s : quarters_of(sent)) {
            if (s.at < seek_at) {
                EXPECT_LE(s.at, seek_at - 10'000'000 + 2);
            } else {
                after.push_back(s);
            }
        }
        ASSERT_GE(after.size(), 16u);
        const std::int64_t first_frame = target == 30.0 ? 750 : 751;
        const std::int64_t first_at = seek_at + (target == 30.0 ? 0 : 27'000'000);
        QfDecoder dec;
        for (std::size_t i = 0; i < after.size(); ++i) {
            EXPECT_EQ(after[i].bytes[1] >> 4, int(i % 8)) << target;
            EXPECT_NEAR(double(after[i].at), double(first_at) + double(i) * 10e6, 2.0) << target << " #" << i;
            dec.feed(after[i].bytes);
        }
        ASSERT_FALSE(dec.labels.empty());
        EXPECT_EQ(label_frames(dec.labels[0], 25.0), first_frame) << target;
    }
}

TEST(MtcClock, NothingNewWhileStoppedOffAirOrPastTheHold) {
    const std::int64_t ms = 1'000'000;
    // Stopped at 330 ms in the frame the last sequence completed in, started again at 600 ms (a new
    // epoch): a full frame, then quarter frames.
    auto stop_start = drive(
        [&](std::int64_t t) {
            auto l = playing(4.0, 1.0, 25.0);
            if (t >= 330 * ms) {
                l.anchor_ns = 330 * ms;
                l.anchor_position = 4.3;
                l.rate = 0.0;
                l.running = false;
                l.epoch = 2;
            }
            if (t >= 600 * ms) {
                l.anchor_ns = 600 * ms;
                l.rate = 1.0;
                l.running = true;
                l.epoch = 3;
            }
            return l;
        },
        800 * ms);
    for (const auto& s : stop_start) EXPECT_FALSE(s.at >= 330 * ms && s.at < 600 * ms) << s.at;
    ASSERT_GE(stop_start.size(), 32u);
    const auto restart =
        std::find_if(stop_start.begin(), stop_start.end(), [&](const Sent& s) { return s.at >= 600 * ms; });
    ASSERT_NE(restart, stop_start.end());
    EXPECT_EQ(restart->bytes, full_frame_message({0, 0, 4, 7, 25}));  // 4.3 s at 25 fps: frame 107
    ASSERT_NE(restart + 1, stop_start.end());
    EXPECT_EQ((restart + 1)->bytes[1] >> 4, 0);

    // Off air: nothing; on air again: a full frame first.
    auto air = drive(
        [&](std::int64_t t) {
            auto l = playing(4.0, 1.0, 25.0);
            l.on_air = t >= 200 * ms;
            return l;
        },
        400 * ms);
    ASSERT_FALSE(air.empty());
    EXPECT_EQ(air[0].at, 200 * ms);
    EXPECT_EQ(air[0].bytes.size(), 10u);
    EXPECT_EQ(drive(
                  [&](std::int64_t) {
                      auto l = playing(4.0, 1.0, 25.0);
                      l.live_deck = 0;
                      return l;
                  },
                  200 * ms)
                  .size(),
              0u);

    // The line holds at 105 ms (frame 102 + 5 ms): no quarter frame past the held position.
    auto held = drive(
        [&](std::int64_t) {
            auto l = playing(4.0, 1.0, 25.0);
            l.hold_ns = 105 * ms;
            return l;
        },
        500 * ms);
    const auto q = quarters_of(held);
    ASSERT_FALSE(q.empty());
    EXPECT_EQ(q.back().at, 100 * ms);
    EXPECT_EQ(q.size(), 11u);
    // A sender gone silent is no stop: no full frame at the hold.
    EXPECT_EQ(held.size(), q.size() + 1);
}

// The clock learns of a stop after the fact. Sequences from frame 100 complete in frames 101,
// 103, 105, ...: a stop on another frame than the last one completed in is told once, as a full
// frame of the stop frame (4.3 s: frame 107).
TEST(MtcClock, AStopOffTheLastFrameToldIsToldOnce) {
    const std::int64_t ms = 1'000'000;
    struct Case {
        const char* name;
        std::int64_t learned_at;  // the line stops here, at 4.3 s
        bool on_air;
        std::size_t full_frames_after;
    };
    const Case cases[] = {
        {"ran on: a sequence completed in frame 109", 400 * ms, true, 1},
        {"mid-sequence: the last one completed in frame 105", 300 * ms, true, 1},
        {"the last sequence completed in the stop frame", 330 * ms, true, 0},
        {"ran on, off air at the stop", 400 * ms, false, 0},
    };
    for (const auto& c : cases) {
        const auto sent = drive(
            [&](std::int64_t t) {
                auto l = playing(4.0, 1.0, 25.0);
                if (t >= c.learned_at) {
                    l.anchor_ns = c.learned_at;
                    l.anchor_position = 4.3;
                    l.rate = 0.0;
                    l.running = false;
                    l.epoch = 2;
                    l.on_air = c.on_air;
                }
                return l;
            },
            800 * ms);
        std::vector<Sent> after;
        for (const auto& s : sent)
            if (s.at >= c.learned_at) after.push_back(s);
        ASSERT_EQ(after.size(), c.full_frames_after) << c.name;
        if (!after.empty()) {
            EXPECT_LE(after[0].at - c.learned_at, 4 * ms) << c.name;  // within one poll
            EXPECT_EQ(after[0].bytes, full_frame_message({0, 0, 4, 7, 25})) << c.name;
        }
    }
}

TEST(MtcClock, BackwardsThePiecesRunDownward) {
    const auto q = quarters_of(drive([](std::int64_t) { return playing(10.0, -1.0, 25.0); }, 400'000'000));
    ASSERT_GE(q.size(), 16u);
    for (std::size_t i = 0; i < q.size(); ++i) {
        EXPECT_EQ(q[i].bytes[1] >> 4, 7 - int(i % 8)) << i;
        EXPECT_NEAR(double(q[i].at), double(i) * 10e6, 2.0) << i;
    }
}

}  // namespace
}  // namespace nv::midi
