// GCC 12 misreads the coroutine frame's sized delete (a false positive).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// Waveform uploads against test relay nodes that answer each upload stream as a test scripts:
// an early answer saves the body, every status's line and reaction, a silent node, read errors,
// the upload hold, one upload at a time over two paths, and the announce that waits for the
// relay's confirmation.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/log.h"
#include "relay/path_table.h"
#include "upload_world.h"

namespace nv::relay {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::StreamAnswer;
using test::UploadOptions;
using test::UploadWorld;

const std::string kAddr = "Ambrel 10.77.0.1:443: ";

std::size_t count_lines(const log::ScopedCapture& capture, log::Level level, const std::string& part) {
    const auto events = capture.events();
    return static_cast<std::size_t>(std::count_if(events.begin(), events.end(), [&](const auto& e) {
        return e.level == level && e.message.find(part) != std::string::npos;
    }));
}

// The process keeps one hold; no test leaves it raised.
struct UploadNet : ::testing::Test {
    void TearDown() override { upload_hold().hold_until(Clock::now()); }
};

TEST_F(UploadNet, AnAnswerToTheHeaderSavesTheBodyAndEachGenerationSendsTheHeaderAgain) {
    UploadWorld world;
    UploadOptions options;
    // The first upload is taken whole; after that the node has it and says so on the header.
    options.answer = [](std::size_t n) {
        return n == 0 ? StreamAnswer{0} : StreamAnswer{.status = 1, .after_bytes = kUploadHeaderBytes};
    };
    options.upload.first_answer = 3s;  // room for a loaded machine; the node answers at once
    options.scan.reupload = 700ms;
    ASSERT_EQ(world.start(options), "");
    ASSERT_TRUE(world.client->run_until(
        [&] {
            const auto s = world.node->streams();
            return s.size() >= 3 && s[2].reset_code.has_value();
        },
        20000ms));
    const auto streams = world.node->streams();
    EXPECT_EQ(streams[0].bytes, world.expected_stream());
    EXPECT_TRUE(streams[0].finished);
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(streams[i].bytes, world.expected_header()) << "header only, stream " << i;
        EXPECT_FALSE(streams[i].finished);
        EXPECT_EQ(streams[i].reset_code, std::optional<std::uint64_t>(0)) << "stream " << i;
    }
    EXPECT_TRUE(world.announced()) << "status 1 confirms the waveform";
    EXPECT_TRUE(world.client->stop_and_wait());
}

// One status on the wire, its line, and what the uploader does next.
enum class Reaction { GiveUp, Pause, BackOff };
struct StatusCase {
    const char* name;
    std::uint8_t status;
    log::Level level;
    std::string line;  // after "Ambrel <addr>: "; {md5} stands for the waveform's digits
    Reaction reaction;
};

class UploadStatus : public UploadNet, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(UploadStatus, LogsThePartLineAndReacts) {
    const auto& c = GetParam();
    UploadWorld world;
    log::ScopedCapture capture;
    UploadOptions options;
    options.answer = [status = c.status](std::size_t) { return StreamAnswer{status}; };
    options.upload.pause = 1500ms;
    options.scan.reupload = 700ms;  // generation changes bring nothing given up or paused back early
    ASSERT_EQ(world.start(options), "");
    std::string line = kAddr + c.line;
    if (auto at = line.find("{md5}"); at != std::string::npos) line.replace(at, 5, core::md5_hex(world.title));
    ASSERT_TRUE(world.client->run_until([&] { return capture.contains(c.level, line); }, 15000ms)) << line;

    auto streams = [&] { return world.node->streams(); };
    switch (c.reaction) {
        case Reaction::GiveUp:
            world.client->run_for(2500ms);
            EXPECT_EQ(streams().size(), 1u) << "given up for the task's life";
            break;
        case Reaction::Pause:
            ASSERT_TRUE(world.client->run_until([&] { return streams().size() >= 2; }, 10000ms));
            EXPECT_GE(streams()[1].opened_at - *streams()[0].answered_at, options.upload.pause);
            break;
        case Reaction::BackOff: {
            // 1 s, then 2 s.
            const std::string second =
                kAddr + "server storage error for waveform " + core::md5_hex(world.title) + "; retrying in 2s";
            ASSERT_TRUE(world.client->run_until([&] { return capture.contains(c.level, second); }, 15000ms));
            const auto s = streams();
            ASSERT_GE(s.size(), 2u);
            EXPECT_GE(s[1].opened_at - *s[0].answered_at, 1s);
            break;
        }
    }
    EXPECT_FALSE(world.announced());
    EXPECT_TRUE(world.client->stop_and_wait());
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, UploadStatus,
    ::testing::Values(
        StatusCase{"TooLarge", 17, log::Level::Warn, "waveform {md5} is too large to upload (40000 B)",
                   Reaction::GiveUp},
        StatusCase{"Quota", 18, log::Level::Warn, "the room's daily upload quota is used up; trying again in 10 min",
                   Reaction::Pause},
        StatusCase{"Malformed", 19, log::Level::Error, "the server called the waveform upload malformed (a bug)",
                   Reaction::GiveUp},
        StatusCase{"StorageError", 20, log::Level::Warn, "server storage error for waveform {md5}; retrying in 1s",
                   Reaction::BackOff},
        StatusCase{"UnknownLow", 2, log::Level::Warn, "unknown waveform upload status 0x02", Reaction::GiveUp},
        StatusCase{"UnknownHigh", 0xC8, log::Level::Warn, "unknown waveform upload status 0xc8", Reaction::GiveUp}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UploadNet, ASilentNodeGetsTheBodyThenTheUploadsPause) {
    UploadWorld world;
    log::ScopedCapture capture;
    UploadOptions options;
    options.answer = [](std::size_t) { return StreamAnswer{.end = false}; };  // never answers
    options.upload.first_answer = 200ms;
    options.upload.final_answer = 600ms;
    options.upload.pause = 1500ms;
    ASSERT_EQ(world.start(options), "");
    const std::string refusal = kAddr + "node doesn't take waveforms; trying again in 10 min";
    ASSERT_TRUE(world.client->run_until([&] { return world.node->streams().size() >= 3; }, 20000ms));
    const auto streams = world.node->streams();
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(streams[i].bytes, world.expected_stream()) << "stream " << i;
        EXPECT_TRUE(streams[i].finished);
        EXPECT_GE(streams[i + 1].opened_at - streams[i].opened_at,
                  options.upload.first_answer + options.upload.final_answer + options.upload.pause);
    }
    EXPECT_EQ(count_lines(capture, log::Level::Info, refusal), 1u) << "logged the first time only";
    EXPECT_FALSE(world.announced());
    EXPECT_TRUE(world.client->stop_and_wait());
}

// A stream that ends or is reset without a status is an upload error: the waveform backs off
// (1 s), where silence would pause the uploads; after the header it also saves the body.
struct ReadErrorCase {
    const char* name;
    StreamAnswer answer;
    bool body_sent;
};

class UploadReadError : public UploadNet, public ::testing::WithParamInterface<ReadErrorCase> {};

TEST_P(UploadReadError, BacksOff) {
    const auto& c = GetParam();
    UploadWorld world;
    log::ScopedCapture capture;
    UploadOptions options;
    options.answer = [a = c.answer](std::size_t) { return a; };
    options.upload.first_answer = 3s;
    options.upload.pause = 600s;
    ASSERT_EQ(world.start(options), "");
    ASSERT_TRUE(world.client->run_until([&] { return world.node->streams().size() >= 2; }, 15000ms));
    const auto streams = world.node->streams();
    EXPECT_EQ(streams[0].bytes, c.body_sent ? world.expected_stream() : world.expected_header());
    EXPECT_GE(streams[1].opened_at - *streams[0].answered_at, 1s);
    EXPECT_FALSE(capture.contains(log::Level::Info, "node doesn't take waveforms"));
    EXPECT_FALSE(world.announced());
    EXPECT_TRUE(world.client->stop_and_wait());
}

INSTANTIATE_TEST_SUITE_P(
    Errors, UploadReadError,
    ::testing::Values(ReadErrorCase{"EndAfterHeader", StreamAnswer{.after_bytes = kUploadHeaderBytes}, false},
                      ReadErrorCase{"ResetAfterHeader", StreamAnswer{.after_bytes = kUploadHeaderBytes, .reset = 7},
                                    false},
                      ReadErrorCase{"EndAfterBody", StreamAnswer{}, true},
                      ReadErrorCase{"ResetAfterBody", StreamAnswer{.reset = 9}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UploadNet, AStatusSentWhileTheNodeStopsTheStreamIsStillRead) {
    UploadWorld world;
    UploadOptions options;
    // The node answers and stops reading after the header and the first chunk.
    options.answer = [](std::size_t) {
        return StreamAnswer{.status = 1, .after_bytes = kUploadHeaderBytes + kUploadChunkBytes, .stop_reading = true};
    };
    options.upload.first_answer = 200ms;
    ASSERT_EQ(world.start(options), "");
    ASSERT_TRUE(world.client->run_until([&] { return world.announced(); }, 15000ms));
    const auto streams = world.node->streams();
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_LT(streams[0].bytes.size(), world.expected_stream().size());
    EXPECT_TRUE(world.client->stop_and_wait());
}

TEST_F(UploadNet, AConnectionLostDuringAnUploadFailsItWithTheCloseReason) {
    UploadWorld world;
    log::ScopedCapture capture;
    UploadOptions options;
    options.answer = [](std::size_t) { return StreamAnswer{.end = false}; };
    options.upload.first_answer = 5s;
    ASSERT_EQ(world.start(options), "");
    ASSERT_TRUE(world.client->run_until([&] { return world.header_arrived(); }, 15000ms));
    world.node->close_all(5, "going away");
    // The task of the lost connection ends; the room path's next connection uploads afresh.
    ASSERT_TRUE(world.client->run_until(
        [&] {
            const auto s = world.node->streams();
            return s.size() >= 2 && s.back().connection > s.front().connection;
        },
        15000ms));
    EXPECT_EQ(world.node->streams().size(), 2u);
    EXPECT_FALSE(capture.contains(log::Level::Info, "node doesn't take waveforms"));
    EXPECT_TRUE(world.client->stop_and_wait());
}

TEST_F(UploadNet, TheUploadHoldDelaysAnUploadUntilItPasses) {
    UploadWorld world;
    UploadOptions options;
    options.upload.first_answer = 300ms;
    options.upload.hold_step = 50ms;
    const auto held_until = Clock::now() + 1500ms;
    upload_hold().hold_until(held_until);
    ASSERT_EQ(world.start(options), "");

    // Held before it starts: nothing leaves until the hold has passed.
    ASSERT_TRUE(world.client->run_until([&] { return world.announced(); }, 15000ms));
    auto streams = world.node->streams();
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_GE(streams[0].opened_at, held_until);
    EXPECT_EQ(streams[0].bytes, world.expected_stream());
    EXPECT_TRUE(world.client->stop_and_wait());
}

TEST_F(UploadNet, AWaveformThatLeavesTheListDuringTheHoldIsNotUploaded) {
    UploadWorld world;
    const auto start = Clock::now();
    upload_hold().hold_until(start + 2500ms);
    ASSERT_EQ(world.start(UploadOptions{}), "");
    // The upload waits on the hold when the deck is unloaded.
    world.client->run_for(1000ms);
    world.titles->replace({"", ""});
    world.client->run_until([&] { return Clock::now() >= start + 4000ms; }, 5000ms);
    EXPECT_TRUE(world.node->streams().empty());
    EXPECT_TRUE(world.client->stop_and_wait());
}

TEST_F(UploadNet, AHoldThatOutlastsTheLimitEndsTheUploadWhichBacksOff) {
    UploadWorld world;
    UploadOptions options;
    options.upload.first_answer = 300ms;
    options.upload.hold_step = 50ms;
    options.upload.hold_limit = 800ms;
    ASSERT_EQ(world.start(options), "");
    // Raised once the header is out, for longer than the limit.
    ASSERT_TRUE(world.client->run_until([&] { return world.header_arrived(); }, 15000ms));
    upload_hold().hold_until(Clock::now() + 2s);
    ASSERT_TRUE(world.client->run_until([&] { return world.announced(); }, 15000ms));
    const auto streams = world.node->streams();
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].bytes, world.expected_header());
    EXPECT_EQ(streams[0].reset_code, std::optional<std::uint64_t>(0));
    EXPECT_EQ(streams[1].bytes, world.expected_stream());
    EXPECT_TRUE(world.client->stop_and_wait());
}

TEST_F(UploadNet, TwoPathsTakeTurnsWithOneUploadAtATime) {
    UploadWorld world;
    UploadOptions options;
    options.titles = {"First - Track", "Second - Track"};
    options.two_nodes = true;
    options.upload.first_answer = 1500ms;  // the alternate connects while the first upload runs
    ASSERT_EQ(world.start(options), "");
    ASSERT_TRUE(world.client->run_until(
        [&] {
            auto answered = [](const auto& all) {
                return std::count_if(all.begin(), all.end(), [](const auto& s) { return s.answered_at.has_value(); });
            };
            return answered(world.node->streams()) == 2 && answered(world.second->streams()) == 2;
        },
        30000ms));
    struct Upload {
        char node;
        test::RelayStream stream;
    };
    std::vector<Upload> all;
    for (const auto& s : world.node->streams()) all.push_back({'a', s});
    for (const auto& s : world.second->streams()) all.push_back({'b', s});
    ASSERT_EQ(all.size(), 4u);
    std::sort(all.begin(), all.end(),
              [](const auto& x, const auto& y) { return x.stream.opened_at < y.stream.opened_at; });
    std::string order;
    for (std::size_t i = 0; i < all.size(); ++i) {
        order += all[i].node;
        if (i > 0) {
            EXPECT_GE(all[i].stream.opened_at, *all[i - 1].stream.answered_at) << "uploads overlap";
        }
    }
    EXPECT_EQ(order, "abab");
    // Each path uploads each waveform once, in deck order.
    for (char n : {'a', 'b'}) {
        std::vector<std::vector<std::uint8_t>> bodies;
        for (const auto& u : all) {
            if (u.node == n) bodies.push_back(u.stream.bytes);
        }
        EXPECT_EQ(bodies, (std::vector<std::vector<std::uint8_t>>{world.expected_stream("First - Track"),
                                                                  world.expected_stream("Second - Track")}))
            << n;
    }
    EXPECT_TRUE(world.client->stop_and_wait());
}

TEST_F(UploadNet, ADeckIsAnnouncedOnlyAfterConfirmationAndTheRepeatResendsTheSameBytes) {
    UploadWorld world;
    UploadOptions options;
    options.scan.repeat = 300ms;
    ASSERT_EQ(world.start(options), "");
    ASSERT_TRUE(world.client->run_until(
        [&] {
            const auto a = world.announces();
            return std::count_if(a.begin(), a.end(),
                                 [&](const auto& d) { return UploadWorld::names(d, world.title); }) >= 3;
        },
        20000ms));
    const auto streams = world.node->streams();
    ASSERT_EQ(streams.size(), 1u);
    ASSERT_TRUE(streams[0].answered_at.has_value());
    // Split at the first announce naming the deck, not at the answer's time: an empty repeat sent
    // just before the client read the answer may arrive after it.
    const auto announces = world.announces();
    const auto first_named = std::find_if(announces.begin(), announces.end(),
                                          [&](const auto& d) { return UploadWorld::names(d, world.title); });
    ASSERT_NE(first_named, announces.end());
    EXPECT_GE(first_named->at, *streams[0].answered_at) << "announced before the relay confirmed it";
    ASSERT_NE(first_named, announces.begin()) << "an empty announce went out (and was repeated) before";
    const std::vector<test::RelayDatagram> after(first_named, announces.end());
    ASSERT_GE(after.size(), 3u);
    for (const auto& d : after) {
        EXPECT_TRUE(UploadWorld::names(d, world.title));
        EXPECT_EQ(d.bytes, after.front().bytes) << "the repeat sends the stored bytes";
    }
    EXPECT_TRUE(world.client->stop_and_wait());
}

}  // namespace
}  // namespace nv::relay
