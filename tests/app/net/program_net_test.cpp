// The whole program, started headless in this test's private network namespace.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "app/program_harness.h"
#include "settings/settings.h"
#include "testsupport/peer_skip.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nv::test::Program;
using nv::test::program_path;

TEST(Program, UnreadableSettingsEndStartUpWithAnErrorAndLeaveTheFile) {
    if (!fs::exists(program_path())) NV_SKIP_WITHOUT_PEER() << "the program is built only with the UI";
    nv::test::TempDir dir;
    Program p(dir.path());
    fs::create_directories(p.config());
    const std::string broken = "{ \"ltc_enabled\": tru";
    nv::test::write_file(p.config() / "settings.json", broken);
    p.start();
    EXPECT_EQ(p.wait_exit(), 1);
    const auto err = p.stderr_text();
    EXPECT_NE(err.find("Error: "), std::string::npos) << err;
    EXPECT_NE(err.find("settings.json:1:"), std::string::npos) << err;
    // A typo in settings.json is told on stderr, not logged (an ERROR would become a crash report).
    EXPECT_EQ(nv::test::read_file(p.log_file()).find("settings"), std::string::npos);
    EXPECT_EQ(nv::test::read_file(p.config() / "settings.json"), broken);
    EXPECT_FALSE(fs::exists(p.config() / "state.json"));
    EXPECT_FALSE(fs::exists(p.config() / "project.ods"));
}

// A configuration path that is a file is an ordinary start error, not a fault with a backtrace.
TEST(Program, AConfigPathThatIsAFileEndsStartUpWithAnError) {
    if (!fs::exists(program_path())) NV_SKIP_WITHOUT_PEER() << "the program is built only with the UI";
    nv::test::TempDir dir;
    Program p(dir.path());
    fs::create_directories(p.config().parent_path());
    nv::test::write_file(p.config(), "not a folder");
    p.start();
    EXPECT_EQ(p.wait_exit(), 1);
    const auto err = p.stderr_text();
    EXPECT_NE(err.find("Error: Failed to set up logging: "), std::string::npos) << err;
    EXPECT_EQ(err.find("panic"), std::string::npos) << err;
    EXPECT_EQ(nv::test::read_file(p.config()), "not a folder");
}

TEST(Program, SettingsAreAppliedAtStartTcnetMasterRuns) {
    if (!fs::exists(program_path())) NV_SKIP_WITHOUT_PEER() << "the program is built only with the UI";
    nv::test::TempDir dir;
    Program p(dir.path());
    fs::create_directories(p.config());
    auto s = nv::settings::initial_settings();
    s.tcnet_enabled = true;
    s.tcnet_bind_address = "127.0.0.1";
    ASSERT_TRUE(s.serialize(p.config() / "settings.json").has_value());
    p.start();
    ASSERT_TRUE(p.wait_log("Main window shown")) << p.stderr_text();
    EXPECT_TRUE(p.wait_log("TCNet master running", 10s));
    EXPECT_TRUE(p.wait_log("Audio manager reloaded successfully", 1s));
    ::kill(p.pid, SIGTERM);
    EXPECT_EQ(p.wait_exit(), 0);
    EXPECT_EQ(nv::test::read_file(p.log_file()).find("TCNet error"), std::string::npos);
}

// A machine without a sound card: the sound library's complaints about it go to our log, and the
// terminal shows nothing of them.
TEST(Program, PrintsNothingFromTheSoundLibrary) {
    if (!fs::exists(program_path())) NV_SKIP_WITHOUT_PEER() << "the program is built only with the UI";
    nv::test::TempDir dir;
    Program p(dir.path());
    p.start();
    ASSERT_TRUE(p.wait_log("Main window shown")) << p.stderr_text();
    EXPECT_TRUE(p.wait_log("Audio manager", 10s));
    ::kill(p.pid, SIGTERM);
    EXPECT_EQ(p.wait_exit(), 0);
    const auto err = p.stderr_text();
    EXPECT_EQ(err.find("ALSA"), std::string::npos) << err;
    EXPECT_EQ(err.find("snd_"), std::string::npos) << err;
}

// A quit signal at any moment of start-up ends the program cleanly: 0 after the exit saves, or 1
// with a start error; never a hang, never death by the signal.
TEST(Program, QuitSignalAtAnyMomentOfStartUpExitsCleanly) {
    if (!fs::exists(program_path())) NV_SKIP_WITHOUT_PEER() << "the program is built only with the UI";
    const auto seed = static_cast<unsigned>(std::time(nullptr));
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> delay_ms(0, 400);
    for (int run = 0; run < 20; ++run) {
        nv::test::TempDir dir;
        Program p(dir.path());
        p.block_quit_signals = true;
        p.start();
        const int delay = delay_ms(rng);
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        ::kill(p.pid, SIGTERM);
        const int code = p.wait_exit();
        EXPECT_TRUE(code == 0 || code == 1)
            << "run " << run << ", SIGTERM after " << delay << " ms: exit " << code << "\n"
            << p.stderr_text();
    }
}

// A first start tells the terminal, in one line, where the log is and where YRP is awaited.
TEST(Program, PrintsOneStartLineWithTheLogFolderAndTheYrpAddress) {
    if (!fs::exists(program_path())) NV_SKIP_WITHOUT_PEER() << "the program is built only with the UI";
    nv::test::TempDir dir;
    Program p(dir.path());
    fs::create_directories(p.config());
    auto s = nv::settings::initial_settings();
    s.port = 3657;
    ASSERT_TRUE(s.serialize(p.config() / "settings.json").has_value());
    p.start();
    ASSERT_TRUE(p.wait_log("Main window shown")) << p.stderr_text();
    ::kill(p.pid, SIGTERM);
    EXPECT_EQ(p.wait_exit(), 0);
    const std::string line = "NembraViewer3 4.3.15: log folder " + (p.config() / "logs").string() +
                             ", listening for YRP on 127.0.0.1:3657\n";
    const auto out = p.stderr_text();
    EXPECT_NE(out.find(line), std::string::npos) << out;
    EXPECT_EQ(out.find(line), out.rfind(line)) << "once: " << out;
}

TEST(Program, WithoutAConfigFolderFilesStayInTheWorkingDirectory) {
    if (!fs::exists(program_path())) NV_SKIP_WITHOUT_PEER() << "the program is built only with the UI";
    nv::test::TempDir dir;
    Program p(dir.path());
    p.no_config_folder = true;
    p.start();
    ASSERT_TRUE(p.wait_log("Main window shown")) << p.stderr_text();
    ::kill(p.pid, SIGTERM);
    EXPECT_EQ(p.wait_exit(), 0);
    for (const char* name : {"settings.json", "project.ods", "state.json"}) EXPECT_TRUE(fs::exists(dir / name)) << name;
    EXPECT_FALSE(fs::exists(dir / "midi_mapping.json"));
    EXPECT_TRUE(p.wait_log("No config dir; skipping MIDI mapping save", 1s));
}

}  // namespace
