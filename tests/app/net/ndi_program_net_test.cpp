// The whole program as an NDI source, with tests/tools/fake_ndi as the runtime: an independent YRP
// sender (python3-msgpack) loads a track on deck 1 with its waveform, beatgrid and cues; the
// frames then show them in deck 1's row, and a quit signal destroys the sender, then the runtime.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../../waveform/ndi/png_writer.h"
#include "app/program_harness.h"
#include "settings/settings.h"
#include "testsupport/eventually.h"
#include "testsupport/netns.h"
#include "testsupport/peer_skip.h"
#include "testsupport/temp_dir.h"
#include "tools/fake_ndi/fake_ndi_log.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nv::test::Program;
using nv::test::program_path;

constexpr std::uint16_t kYrpPort = 3650;
constexpr int kWidth = 1280, kHeight = 720;  // monitor_resolution 720
constexpr int kDecks = 4;
constexpr double kWindow = 4.0;  // seconds of track across the frame
constexpr double kPosition = 5.0;
constexpr double kHotCue = 4.1, kCue = 5.6;

using nv::test::field;
using nv::test::frames_of;
using nv::test::read_lines;

struct Frame {
    std::vector<std::uint8_t> rgba;
    struct Px {
        int r, g, b, a;
    };
    Px at(int x, int y) const {
        const auto* p = &rgba[(static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
};

std::optional<Frame> read_frame(const fs::path& p) {
    const auto bytes = nv::test::read_file(p);
    if (bytes.size() != std::size_t{kWidth} * kHeight * 4) return std::nullopt;
    return Frame{std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
}

// Deck 1's row of the plain layout: its own -1..1 axis to a pixel row, and a track time to a column.
int row_y(double local) {
    const double ndc = local * 1.08 / kDecks + (1.0 - 1.0 / kDecks);
    return static_cast<int>(std::lround((1.0 - ndc) / 2.0 * kHeight));
}
int column(double seconds) {
    return static_cast<int>(std::lround(kWidth / 2.0 + (seconds - kPosition) / kWindow * kWidth));
}

// Runs of drawn pixels along one row, each with its centre and its most opaque pixel.
struct Run {
    int centre;
    Frame::Px px;
};
std::vector<Run> runs_along(const Frame& f, int y) {
    std::vector<Run> runs;
    for (int x = 0; x < kWidth;) {
        if (f.at(x, y).a == 0) {
            ++x;
            continue;
        }
        const int from = x;
        Frame::Px best = f.at(x, y);
        for (; x < kWidth && f.at(x, y).a > 0; ++x)
            if (f.at(x, y).a > best.a) best = f.at(x, y);
        runs.push_back({(from + x - 1) / 2, best});
    }
    return runs;
}

bool blue_or_white(const Frame::Px& p) { return p.b > 150 && p.b >= p.r && p.b >= p.g; }
bool green(const Frame::Px& p) { return p.g > p.r + 40 && p.g > p.b + 40; }
bool red(const Frame::Px& p) { return p.r > p.g + 40 && p.r > p.b + 40; }

// What the loaded deck must show; empty when it does.
std::string check_loaded(const Frame& f) {
    std::ostringstream fault;
    // The waveform crosses the centre line all the way (a peak line every 2.1 pixels), in the
    // peak file's colours: entry j is (j % 256, 255 - j % 256, 128) at 150 entries a second.
    const int mid = row_y(0.0);
    int last = -1, widest = 0;
    for (int x = 0; x < kWidth; ++x)
        if (f.at(x, mid).a > 0) {
            widest = std::max(widest, x - last - 1);
            last = x;
        }
    widest = std::max(widest, kWidth - 1 - last);
    if (widest > 3) fault << "centre line: a gap of " << widest << " pixels; ";
    if (auto p = f.at(column(5.0), mid); !(p.r > p.g + 60)) fault << "at 5.0 s not red (entry 750); ";
    if (auto p = f.at(column(3.5), mid); !(p.g > p.r + 60)) fault << "at 3.5 s not green (entry 525); ";
    // Above and below the peaks: a tick every half second from 0.25 s, and the two cue lines.
    for (const double local : {0.85, -0.85}) {
        std::vector<int> ticks;
        int hot = -1, cue = -1;
        for (const auto& run : runs_along(f, row_y(local))) {
            if (green(run.px)) {
                hot = run.centre;
            } else if (red(run.px)) {
                cue = run.centre;
            } else if (blue_or_white(run.px)) {
                ticks.push_back(run.centre);
            } else {
                fault << "band " << local << ": unexpected colour at x " << run.centre << "; ";
            }
        }
        std::vector<int> want;
        for (double beat = 3.25; beat < 7.0; beat += 0.5) want.push_back(column(beat));
        bool ticks_match = ticks.size() == want.size();
        for (std::size_t k = 0; ticks_match && k < want.size(); ++k) ticks_match = std::abs(ticks[k] - want[k]) <= 2;
        if (!ticks_match) {
            fault << "band " << local << ": ticks at";
            for (int x : ticks) fault << " " << x;
            fault << "; ";
        }
        if (std::abs(hot - column(kHotCue)) > 2) fault << "band " << local << ": hot cue at " << hot << "; ";
        if (std::abs(cue - column(kCue)) > 2) fault << "band " << local << ": cue at " << cue << "; ";
    }
    // Deck 2's row stays empty.
    for (int y = 230; y <= 310; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (f.at(x, y).a != 0) {
                fault << "deck 2's row drawn at " << x << "," << y << "; ";
                return fault.str();
            }
    return fault.str();
}

TEST(ProgramNdi, APeerLoadsDeckOneItsFramesShowTheTrackAndQuitReleasesTheRuntime) {
#ifndef NV_FAKE_NDI
    NV_SKIP_WITHOUT_PEER() << "no fake runtime";
#else
    if (!fs::exists(program_path())) NV_SKIP_WITHOUT_PEER() << "the program is built only with the UI";
    nv::test::TempDir dir;
    Program p(dir.path());
    auto s = nv::test::loopback_source_settings(kYrpPort);
    s.deck_count = kDecks;
    s.ndi_enabled = true;
    s.ndi_full_ui = false;  // the plain layout: one waveform row per deck over transparent black
    s.ndi_frame_rate = 10.0;
    s.ndi_window_seconds = kWindow;
    s.monitor_resolution = 720;
    ASSERT_TRUE(nv::test::write_loopback_config(p.config(), s));
    const fs::path log = dir.path() / "ndi.log";
    const fs::path dumps = dir.path() / "frames";
    const fs::path request = dir.path() / "dump-next";
    fs::create_directories(dumps);
    const std::vector<std::pair<const char*, std::string> > env = {{"NEMBRA_NDI_LIBRARY", NV_FAKE_NDI},
                                                                   {"NEMBRA_NDI_RGBA", ""},
                                                                   {"FAKE_NDI_LOG", log.string()},
                                                                   {"FAKE_NDI_DUMP", dumps.string()},
                                                                   {"FAKE_NDI_DUMP_REQUEST", request.string()}};
    for (const auto& [name, value] : env) ::setenv(name, value.c_str(), 1);
    p.start();
    for (const auto& [name, value] : env) ::unsetenv(name);

    // The next frame's pixels and its number, or a fault.
    auto dump_next = [&](int& number, std::string& fault) -> std::optional<Frame> {
        nv::test::write_file(request, "");
        if (!nv::test::eventually([&] { return !fs::exists(request); }, 5s)) {
            fault = "no frame dumped";
            return std::nullopt;
        }
        number = -1;
        for (const auto& e : fs::directory_iterator(dumps)) {
            const auto name = e.path().filename().string();  // frame_N_RGBA.raw
            number = std::max(number, std::stoi(name.substr(6, name.find('_', 6) - 6)));
        }
        auto frame = read_frame(dumps / ("frame_" + std::to_string(number) + "_RGBA.raw"));
        if (!frame) fault = "an RGBA frame of another size";
        return frame;
    };

    // Nothing loaded: once the settings have arrived, transparent black.
    ASSERT_TRUE(p.wait_log("Main window shown")) << p.stderr_text();
    int blank = -1;
    std::string fault;
    const bool cleared = nv::test::eventually(
        [&] {
            auto f = dump_next(blank, fault);
            return f && std::all_of(f->rgba.begin(), f->rgba.end(), [](std::uint8_t b) { return b == 0; });
        },
        20s);
    ASSERT_TRUE(cleared) << fault << "\n" << nv::test::read_file(log);

    const char* src = std::getenv("NV_SOURCE_DIR");
    const std::string peer = "/usr/bin/python3 '" + std::string(src ? src : ".") +
                             "/tests/waveform/net/waveform_peer.py' deck 'Peer Song' " + std::to_string(kYrpPort) +
                             " 3000 " + std::to_string(kPosition) + " " + std::to_string(kHotCue) + " " +
                             std::to_string(kCue);
    ASSERT_EQ(nv::test::run_command(peer), 0);
    ASSERT_TRUE(p.wait_log("Cues received for ", 10s));

    // The loads reach the sender thread through the UI thread: ask for frames until one shows them.
    std::optional<Frame> shown;
    int dumped = -1;
    const bool loaded = nv::test::eventually(
        [&] {
            shown = dump_next(dumped, fault);
            if (shown) fault = check_loaded(*shown);
            return shown && fault.empty();
        },
        30s);
    if (shown)
        nv::waveform::ndi::test::write_png(fs::path(NV_ARTEFACTS) / "ndi_program_deck1.png", shown->rgba, kWidth,
                                           kHeight);
    EXPECT_TRUE(loaded) << "frame " << dumped << ": " << fault;

    // The recorded frames: the settings' size, rate and layout, and a picture that changed.
    const auto frames = frames_of(read_lines(log));
    ASSERT_GT(frames.size(), static_cast<std::size_t>(std::max(blank, dumped)));
    const auto& before = frames[static_cast<std::size_t>(blank)];
    const auto& after = frames[static_cast<std::size_t>(dumped)];
    for (const auto& f : {before, after}) {
        EXPECT_EQ(field(f, "xres"), std::to_string(kWidth)) << f;
        EXPECT_EQ(field(f, "yres"), std::to_string(kHeight)) << f;
        EXPECT_EQ(field(f, "fourcc"), "RGBA") << f;
        EXPECT_EQ(field(f, "rate"), "10000/1000") << f;
    }
    EXPECT_NE(field(before, "sum"), field(after, "sum"));

    ::kill(p.pid, SIGTERM);
    EXPECT_EQ(p.wait_exit(), 0) << p.stderr_text();
    const auto calls = read_lines(log);
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[0], "initialize");
    EXPECT_EQ(calls[1], "send_create name=Nembra groups=(null) clock_video=1 clock_audio=1");
    EXPECT_EQ(calls[calls.size() - 2], "send_destroy");
    EXPECT_EQ(calls.back(), "destroy");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "send_destroy"), 1);
#endif
}

}  // namespace
