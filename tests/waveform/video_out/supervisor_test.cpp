// The supervisor against tests/tools/fake_video_out: runs, back-off, hangs and their ends.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/log.h"
#include "testsupport/temp_dir.h"
#include "waveform/video_out/framing.h"
#include "waveform/video_out/page.h"
#include "waveform/video_out/reader.h"
#include "waveform/video_out/video_out.h"

using namespace nv::waveform::video_out;
using namespace std::chrono_literals;
using nv::log::Level;

namespace {

const VideoOutConfig kConfig{"fake", "card-1", "1080p60", true, false, false};

class Supervised : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"LOG", "VERSION", "BACKENDS", "NO_DEVICES", "DEVICES_DELAY_MS", "BGRA", "START_ERROR",
                                 "EXIT", "SIGNAL", "EXIT_AFTER_MS", "HANG", "GARBAGE", "STDERR", "DUMP_FRAME", "FLOOD"})
            ::unsetenv((std::string("FAKE_VIDEO_OUT_") + name).c_str());
        ::setenv("FAKE_VIDEO_OUT_LOG", (dir_ / "helper.log").c_str(), 1);
    }
    void TearDown() override { out_.reset(); }

    void start(const nv::core::Clock* clock = &nv::core::system_clock(), std::string program = NV_FAKE_VIDEO_OUT) {
        SupervisorOptions options;
        options.clock = clock;
        options.locate_helper = [program] { return std::filesystem::path(program); };
        auto started = VideoOut::start(std::move(options));
        ASSERT_TRUE(started);
        out_.emplace(std::move(*started));
        out_->shared()->set_on_change([this] {
            std::lock_guard lock(seen_mutex_);
            seen_.push_back(out_->shared()->status.snapshot());
        });
    }
    void send(VideoOutCommand c) { ASSERT_TRUE(out_->send_command(std::move(c))); }
    VideoOutShared& shared() { return *out_->shared(); }
    VideoOutStatus status() { return shared().status.snapshot(); }
    std::vector<VideoOutStatus> seen() {
        std::lock_guard lock(seen_mutex_);
        return seen_;
    }

    std::vector<std::string> helper_log() {
        std::ifstream in(dir_ / "helper.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    std::vector<int> helper_pids() {
        std::vector<int> pids;
        for (const auto& line : helper_log())
            if (line.starts_with("start ")) pids.push_back(std::stoi(line.substr(6)));
        return pids;
    }
    std::size_t starts() { return helper_pids().size(); }
    std::size_t count(const std::string& line) {
        std::size_t n = 0;
        for (const auto& l : helper_log()) n += l == line;
        return n;
    }

    static bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
    // Gone and reaped: no process, not even a zombie.
    static bool gone(int pid) { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }

    nv::test::TempDir dir_;
    nv::core::ManualClock clock_;  // outlives the service
    std::optional<VideoOut> out_;
    std::mutex seen_mutex_;
    std::vector<VideoOutStatus> seen_;
};

// The frame producer's share, as the NDI sender does it: wait for a tick (at most three frame
// periods), drop the ticks already waiting, queue one frame without waiting.
int produce_frames(VideoOutShared& shared, std::chrono::milliseconds how_long) {
    int queued = 0;
    const auto end = std::chrono::steady_clock::now() + how_long;
    std::vector<std::byte> pixels;
    while (std::chrono::steady_clock::now() < end) {
        const auto playing = shared.playing.snapshot();
        if (!playing) {
            std::this_thread::sleep_for(2ms);
            continue;
        }
        const double period = double(playing->mode.fps_den ? playing->mode.fps_den : 1) / playing->mode.fps_num;
        (void)shared.ticks.recv_timeout(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::duration<double>(3 * period)));
        while (shared.ticks.try_recv()) {
        }
        pixels.assign(std::size_t{playing->mode.width} * playing->mode.height * 4, std::byte{0x40});
        const auto header =
            encode_frame_header({playing->mode.width, playing->mode.height, playing->bgra ? 2u : 0u, 0.04 * queued});
        InputBuffer buffer;
        buffer.reserve(pixels.size() + 32);
        (void)write_framed_message(buffer, kTagFrame, header, pixels);
        auto input = shared.helper_input.snapshot();
        if (input && input->try_send(std::move(buffer))) ++queued;
    }
    return queued;
}

}  // namespace

TEST_F(Supervised, ConfigureStartsOneHelperThatPlaysAndTakesFramesAtTheTickRate) {
    ::setenv("FAKE_VIDEO_OUT_BGRA", "1", 1);
    ::setenv("FAKE_VIDEO_OUT_DUMP_FRAME", (dir_ / "frame.bin").c_str(), 1);
    nv::log::ScopedCapture logs;
    start();
    send(command::Configure{kConfig});
    ASSERT_TRUE(eventually([&] { return std::holds_alternative<status::Playing>(status()); }));
    EXPECT_EQ(std::get<status::Playing>(status()).mode.id, "1080p60");
    const auto statuses = seen();
    ASSERT_GE(statuses.size(), 2u);
    EXPECT_EQ(statuses[0], VideoOutStatus(status::Starting{}));
    EXPECT_TRUE(logs.contains(Level::Info, "video out: playing out 1080p60 (BGRA)"));

    const int queued = produce_frames(shared(), 500ms);
    ASSERT_TRUE(eventually([&] { return count("frame 1920x1080 format 2") >= std::size_t(queued); }, 3s));
    EXPECT_GE(queued, 5);  // 60 ticks a second; tolerant of a slow machine
    EXPECT_LE(queued, 40);
    EXPECT_EQ(std::filesystem::file_size(dir_ / "frame.bin"), 24u + 1920u * 1080u * 4u);
    EXPECT_EQ(starts(), 1u);
    const auto log = helper_log();
    EXPECT_EQ(log.at(1), R"(recv {"type":"list_devices"})");
    EXPECT_EQ(
        log.at(2),
        R"(recv {"type":"start","backend":"fake","device":"card-1","mode":"1080p60","timecode":true,"key":false,"captions":false})");

    const int pid = helper_pids().at(0);
    const auto t0 = std::chrono::steady_clock::now();
    send(command::Configure{std::nullopt});
    ASSERT_TRUE(eventually([&] { return gone(pid); }, 3s));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
    EXPECT_TRUE(eventually([&] { return status() == VideoOutStatus(status::Off{}); }));
    EXPECT_EQ(helper_log().back(), "eof");
    EXPECT_EQ(count(R"(recv {"type":"stop"})"), 1u);
    EXPECT_FALSE(shared().playing.snapshot());
    EXPECT_FALSE(shared().helper_input.snapshot());
}

TEST_F(Supervised, ListDevicesWhileIdleRunsAHelperUntilItsDevices) {
    start();
    send(command::SetCaptions{{"Title", "Artist"}});
    send(command::ListDevices{});
    ASSERT_TRUE(eventually([&] { return shared().snapshot().size() == 1; }));
    ASSERT_TRUE(eventually([&] { return starts() == 1 && gone(helper_pids()[0]); }, 3s));
    EXPECT_EQ(helper_log(), (std::vector<std::string>{helper_log()[0], R"(recv {"type":"list_devices"})",
                                                      R"(recv {"type":"caption","lines":["Title","Artist"]})", "eof"}));
    for (const auto& s : seen()) EXPECT_EQ(s, VideoOutStatus(status::Off{}));
    EXPECT_EQ(status(), VideoOutStatus(status::Off{}));
    EXPECT_EQ(shared().backends.snapshot().size(), 1u);  // kept after the helper went
}

TEST_F(Supervised, ConfigureDuringAListingUsesTheSameHelper) {
    ::setenv("FAKE_VIDEO_OUT_DEVICES_DELAY_MS", "300", 1);
    start();
    send(command::ListDevices{});
    ASSERT_TRUE(eventually([&] { return starts() == 1; }));
    send(command::Configure{kConfig});
    ASSERT_TRUE(eventually([&] { return std::holds_alternative<status::Playing>(status()); }));
    EXPECT_EQ(starts(), 1u);
    send(command::ListDevices{});
    send(command::Configure{std::nullopt});
    // The pending listing keeps the run until its Devices arrive, then it ends.
    ASSERT_TRUE(eventually([&] { return gone(helper_pids()[0]); }, 3s));
    EXPECT_EQ(count(R"(recv {"type":"stop"})"), 1u);
    EXPECT_EQ(count(R"(recv {"type":"list_devices"})"), 2u);
    EXPECT_TRUE(eventually([&] { return status() == VideoOutStatus(status::Off{}); }));
}

TEST_F(Supervised, QuickExitsBackOffOneTwoFourEightTenTen) {
    ::setenv("FAKE_VIDEO_OUT_EXIT", "0", 1);
    auto& clock = clock_;
    start(&clock);
    send(command::Configure{kConfig});
    const VideoOutStatus restarting = status::Restarting{"the output helper exited"};
    std::size_t n = 1;
    for (int seconds : {1, 2, 4, 8, 10, 10}) {
        ASSERT_TRUE(eventually([&] { return starts() == n && status() == restarting; })) << n;
        EXPECT_EQ(video_out_status_line({true, "fake", "card-1", "1080p60", 1}, {{"fake", "1"}},
                                        {Device{"fake", "card-1", "Card", {}, false}}, status()),
                  "the output helper exited; restarting\u2026");
        clock.advance(std::chrono::seconds(seconds) - 1ms);
        std::this_thread::sleep_for(80ms);
        EXPECT_EQ(starts(), n) << "restarted before " << seconds << " s";
        clock.advance(1ms);
        ASSERT_TRUE(eventually([&] { return starts() == n + 1; }, 2s)) << "no restart after " << seconds << " s";
        ++n;
    }
    for (int pid : helper_pids()) EXPECT_TRUE(eventually([&] { return gone(pid); }, 2s)) << pid;
}

TEST_F(Supervised, ARunOverAMinuteResetsTheBackOff) {
    ::setenv("FAKE_VIDEO_OUT_EXIT_AFTER_MS", "300", 1);
    auto& clock = clock_;
    start(&clock);
    send(command::Configure{kConfig});
    const VideoOutStatus restarting = status::Restarting{"the output helper exited"};
    // Two quick runs: the next wait would be 4 s.
    for (std::size_t n : {1u, 2u}) {
        ASSERT_TRUE(eventually([&] { return starts() == n && status() == restarting; }));
        clock.advance(std::chrono::seconds(n));
        ASSERT_TRUE(eventually([&] { return starts() == n + 1; }));
    }
    ASSERT_TRUE(eventually([&] { return shared().helper_input.snapshot().has_value(); }));
    clock.advance(61s);  // the third run lasts over a minute
    ASSERT_TRUE(eventually([&] { return status() == restarting; }));
    clock.advance(999ms);
    std::this_thread::sleep_for(80ms);
    EXPECT_EQ(starts(), 3u);
    clock.advance(1ms);
    EXPECT_TRUE(eventually([&] { return starts() == 4; }, 2s));
}

TEST_F(Supervised, CaptionsDuringTheBackOffDoNotShortenItConfigureDoes) {
    ::setenv("FAKE_VIDEO_OUT_EXIT", "0", 1);
    auto& clock = clock_;
    start(&clock);
    send(command::Configure{kConfig});
    ASSERT_TRUE(eventually([&] { return status() == VideoOutStatus(status::Restarting{"the output helper exited"}); }));
    send(command::SetCaptions{{"line"}});
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(starts(), 1u);
    send(command::Configure{kConfig});
    EXPECT_TRUE(eventually([&] { return starts() == 2; }, 2s));
}

TEST_F(Supervised, UnexpectedEndsGiveTheirReasons) {
    struct Case {
        const char* variable;
        const char* value;
        const char* reason;
    } cases[] = {
        {"FAKE_VIDEO_OUT_EXIT", "0", "the output helper exited"},
        {"FAKE_VIDEO_OUT_EXIT", "3", "the output helper stopped unexpectedly (exit code: 3)"},
        {"FAKE_VIDEO_OUT_SIGNAL", "11", "the output helper stopped unexpectedly (signal: 11)"},
    };
    for (const auto& c : cases) {
        nv::log::ScopedCapture logs;
        ::setenv(c.variable, c.value, 1);
        start();
        send(command::Configure{kConfig});
        EXPECT_TRUE(eventually([&] { return status() == VideoOutStatus(status::Restarting{c.reason}); })) << c.reason;
        EXPECT_TRUE(logs.contains(Level::Error, std::string("video out: ") + c.reason));
        out_.reset();
        ::unsetenv(c.variable);
    }
}

TEST_F(Supervised, HelperThatStopsReadingIsKilledWhenAMessageCannotGoIn) {
    ::setenv("FAKE_VIDEO_OUT_HANG", "stop_reading", 1);
    nv::log::ScopedCapture logs;
    start();
    send(command::Configure{kConfig});
    ASSERT_TRUE(eventually([&] { return shared().helper_input.snapshot().has_value() && starts() == 1; }));
    // Fill the pipe and the queue with frames the helper never reads.
    auto input = *shared().helper_input.snapshot();
    InputBuffer frame;
    std::vector<std::byte> pixels(1280 * 720 * 4);
    (void)write_framed_message(frame, kTagFrame, encode_frame_header({1280, 720, 0, 0}), pixels);
    for (int i = 0; i < 3 + 2; ++i) (void)input.send_timeout(frame, 300ms);
    input.reset();
    const auto t0 = std::chrono::steady_clock::now();
    send(command::SetCaptions{{"x"}});
    ASSERT_TRUE(eventually(
        [&] { return status() == VideoOutStatus(status::Restarting{"the output helper stopped answering"}); }));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
    EXPECT_TRUE(gone(helper_pids().at(0)));
    EXPECT_TRUE(logs.contains(Level::Error, "video out: the output helper stopped answering"));
}

TEST_F(Supervised, HelperThatClosesItsOutputButStaysIsKilled) {
    ::setenv("FAKE_VIDEO_OUT_HANG", "close_output", 1);
    start();
    send(command::Configure{kConfig});
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(eventually(
        [&] { return status() == VideoOutStatus(status::Restarting{"the output helper stopped answering"}); }));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 900ms);  // given about a second to exit
    EXPECT_TRUE(gone(helper_pids().at(0)));
}

TEST_F(Supervised, HelperThatIgnoresItsClosedInputIsKilledAndShutdownAnswersInTime) {
    ::setenv("FAKE_VIDEO_OUT_HANG", "ignore_eof", 1);
    nv::log::ScopedCapture logs;
    start();
    send(command::Configure{kConfig});
    ASSERT_TRUE(eventually([&] { return std::holds_alternative<status::Playing>(status()); }));
    const int pid = helper_pids().at(0);
    const auto t0 = std::chrono::steady_clock::now();
    out_->shutdown();
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(took, 2900ms);
    EXPECT_LT(took, 4s);
    EXPECT_TRUE(gone(pid));
    EXPECT_TRUE(logs.contains(Level::Warn, "video out helper didn't exit; killing it"));
    EXPECT_FALSE(out_->send_command(command::ListDevices{}));
}

TEST_F(Supervised, MissingHelperSaysWhyUntilTheOutputIsTurnedOff) {
    nv::log::ScopedCapture logs;
    start(&nv::core::system_clock(), "/nonexistent/nembra-video-out");
    send(command::Configure{kConfig});
    const std::string reason = "can't start /nonexistent/nembra-video-out: No such file or directory";
    ASSERT_TRUE(eventually([&] { return status() == VideoOutStatus(status::NotPlaying{reason}); }));
    EXPECT_TRUE(logs.contains(Level::Error, "video out: " + reason));
    send(command::SetCaptions{{"a"}});
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(status(), VideoOutStatus(status::NotPlaying{reason}));
    EXPECT_EQ(video_out_status_line({true, "fake", "card-1", "1080p60", 1}, {}, {}, status()),
              "Not playing out: " + reason);
    send(command::Configure{std::nullopt});
    EXPECT_TRUE(eventually([&] { return status() == VideoOutStatus(status::Off{}); }));
}

TEST_F(Supervised, HelperOfAnotherVersionIsRefusedAndNotRestarted) {
    ::setenv("FAKE_VIDEO_OUT_VERSION", "2", 1);
    nv::log::ScopedCapture logs;
    start();
    send(command::Configure{kConfig});
    const std::string reason = "the output helper speaks protocol version 2, not 3";
    ASSERT_TRUE(eventually([&] { return status() == VideoOutStatus(status::NotPlaying{reason}); }));
    ASSERT_TRUE(eventually([&] { return gone(helper_pids().at(0)); }));
    // Past the first restart's second: still the one run, its one line, nothing it said stored.
    std::this_thread::sleep_for(1300ms);
    EXPECT_EQ(starts(), 1u);
    EXPECT_EQ(status(), VideoOutStatus(status::NotPlaying{reason}));
    std::vector<std::string> errors;
    for (const auto& e : logs.events())
        if (e.level == Level::Error) errors.push_back(e.message);
    EXPECT_EQ(errors, std::vector<std::string>{"video out: " + reason + "; refused"});
    EXPECT_TRUE(shared().backends.snapshot().empty());
    EXPECT_TRUE(shared().snapshot().empty());
    EXPECT_EQ(video_out_status_line({true, "fake", "card-1", "1080p60", 1}, shared().backends.snapshot(),
                                    shared().snapshot(), status()),
              "Not playing out: " + reason);
    // Asking again tries again (the second helper may be gone before its refusal is read).
    send(command::Configure{kConfig});
    EXPECT_TRUE(eventually([&] {
        return starts() == 2 && gone(helper_pids().at(1)) && status() == VideoOutStatus(status::NotPlaying{reason});
    }));
    EXPECT_EQ(starts(), 2u);
}

TEST_F(Supervised, StandardErrorIsLoggedToItsEndWhateverItHolds) {
    ::setenv("FAKE_VIDEO_OUT_STDERR", "nonutf8", 1);
    nv::log::ScopedCapture logs;
    start();
    send(command::ListDevices{});
    ASSERT_TRUE(eventually([&] { return logs.contains(Level::Info, "video out helper: after"); }));
    EXPECT_TRUE(logs.contains(Level::Info, "video out helper: bad \\xff\\xfe bytes"));
    EXPECT_TRUE(logs.contains(Level::Info, "\u2026(+6928 bytes)"));
}

// Every flooded line is either written or counted in the note of the next one written.
TEST_F(Supervised, FloodsOfStandardErrorAndErrorMessagesWriteAFewLinesASecond) {
    const int n = 20000;
    ::setenv("FAKE_VIDEO_OUT_FLOOD", std::to_string(n).c_str(), 1);
    nv::log::ScopedCapture logs;
    const auto t0 = std::chrono::steady_clock::now();
    start();
    send(command::ListDevices{});
    ASSERT_TRUE(eventually(
        [&] {
            return logs.contains(Level::Info, "video out helper: after") &&
                   logs.contains(Level::Warn, "video out: after");
        },
        30s));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    for (const std::string prefix : {"video out helper: ", "video out: "}) {
        SCOPED_TRACE(prefix);
        int written = 0;
        long long suppressed = 0;
        for (const auto& e : logs.events()) {
            if (!e.message.starts_with(prefix)) continue;
            written += e.message.starts_with(prefix + "flood ");
            if (auto at = e.message.find(" (");
                at != std::string::npos && e.message.ends_with(" similar lines suppressed)"))
                suppressed += std::stoll(e.message.substr(at + 2));
        }
        EXPECT_EQ(written + suppressed, n);
        EXPECT_LE(written, kHelperLinesPerSecond * (seconds + 1));
    }
    // The "error" messages still reach the status.
    EXPECT_TRUE(eventually([&] {
        return status() == VideoOutStatus(status::NotPlaying{"after"}) || status() == VideoOutStatus(status::Off{});
    }));
}

TEST_F(Supervised, GarbageFromTheHelperEndsTheRunOrIsSkipped) {
    struct Case {
        const char* kind;
        bool run_ends;
    } cases[] = {
        {"unreadable", false}, {"bad_tag", true}, {"short_frame", true}, {"bad_frame", true}, {"oversize", true}};
    for (const auto& c : cases) {
        ::setenv("FAKE_VIDEO_OUT_GARBAGE", c.kind, 1);
        std::filesystem::remove(dir_ / "helper.log");
        start();
        send(command::Configure{kConfig});
        if (c.run_ends) {
            // Its output is no longer read: the run ends (the helper dies on its next write, or
            // is killed when it lives on) and a new one is due.
            EXPECT_TRUE(eventually([&] { return std::holds_alternative<status::Restarting>(status()); })) << c.kind;
        } else {
            EXPECT_TRUE(eventually([&] { return std::holds_alternative<status::Playing>(status()); })) << c.kind;
        }
        out_.reset();
        for (int pid : helper_pids()) EXPECT_TRUE(gone(pid)) << c.kind;
    }
}

TEST_F(Supervised, AnEarlierRunsLastEventDoesNotEndTheNextRun) {
    // Off and on at once: the first run's reader reports its end after the second Configure is
    // already queued, so the report waits in front of the second run.
    nv::log::ScopedCapture logs;
    start();
    send(command::Configure{kConfig});
    ASSERT_TRUE(eventually([&] { return std::holds_alternative<status::Playing>(status()); }));
    send(command::Configure{std::nullopt});
    send(command::Configure{kConfig});
    ASSERT_TRUE(eventually([&] { return starts() == 2 && std::holds_alternative<status::Playing>(status()); }));
    std::this_thread::sleep_for(1300ms);
    EXPECT_TRUE(std::holds_alternative<status::Playing>(status()));
    EXPECT_FALSE(logs.contains(Level::Error, "video out: the output helper"));
    EXPECT_FALSE(gone(helper_pids().at(1)));
}
