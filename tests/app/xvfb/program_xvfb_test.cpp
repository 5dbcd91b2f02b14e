// The whole program on a private X server and offscreen, in this test's private network namespace.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "app/program_harness.h"
#include "testsupport/eventually.h"
#include "testsupport/peer_skip.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nv::test::Program;
using nv::test::program_path;
using nv::test::watched_names;
using nv::test::Xvfb;

TEST(Program, StartsAndSavesInOrderOnQuitSignals) {
    if (!fs::exists(program_path())) NV_SKIP_WITHOUT_PEER() << "the program is built only with the UI";
    Xvfb x;
    ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
    // Headless with SIGTERM, then on an X server with SIGINT.
    for (const auto& [sig, display] : {std::pair{SIGTERM, std::string()}, std::pair{SIGINT, x.display}}) {
        SCOPED_TRACE(display.empty() ? "offscreen" : "Xvfb " + display);
        nv::test::TempDir dir;
        Program p(dir.path());
        p.display = display;
        p.start();
        ASSERT_TRUE(p.wait_log("Main window shown")) << p.stderr_text();

        for (const char* sub : {"cache", "scripts", "backups", "logs"}) EXPECT_TRUE(fs::is_directory(p.config() / sub));
        EXPECT_TRUE(fs::exists(p.config() / "settings.json"));
        const auto threads = p.thread_names();
        for (const char* name : {"yrp-local", "ltc-log", "audio-device-wa"}) EXPECT_TRUE(threads.count(name)) << name;

        const auto events = dir / "events.txt";
        const auto watch_err = dir / "watch.err";
        const std::string watch = "inotifywait -m -e moved_to -e close_write --format %f '" + p.config().string() +
                                  "' > '" + events.string() + "' 2> '" + watch_err.string() + "' & echo $! > '" +
                                  (dir / "watch.pid").string() + "'";
        ASSERT_EQ(std::system(watch.c_str()), 0);
        EXPECT_TRUE(nv::test::eventually(
            [&] { return nv::test::read_file(watch_err).find("Watches established") != std::string::npos; }, 10s));

        ::kill(p.pid, sig);
        EXPECT_EQ(p.wait_exit(), 0) << p.stderr_text();
        // A file written after the exit: once inotifywait reports it, it has reported all before it.
        nv::test::write_file(p.config() / "watch.drained", "");
        EXPECT_TRUE(nv::test::eventually(
            [&] { return nv::test::read_file(events).find("watch.drained") != std::string::npos; }, 10s));
        std::system(("kill $(cat '" + (dir / "watch.pid").string() + "')").c_str());

        const auto order = watched_names(events, {"settings.json", "project.ods", "state.json", "midi_mapping.json"});
        std::vector<std::string> distinct;
        for (const auto& n : order) {
            // state.json's own saver may write a change made as the quit began, before the exit saves.
            if (distinct.empty() && n == "state.json") continue;
            if (distinct.empty() || distinct.back() != n) distinct.push_back(n);
        }
        EXPECT_EQ(distinct,
                  (std::vector<std::string>{"settings.json", "project.ods", "state.json", "midi_mapping.json"}));
        // setlist, cue list and meta go into the workbook in one write
        EXPECT_EQ(std::count(order.begin(), order.end(), "project.ods"), 1);
        EXPECT_TRUE(p.wait_log("shutting down", 1s));
    }
}

}  // namespace
