// The whole program, started headless in this test's private network namespace.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "settings/settings.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path program_path() {
#ifdef NV_PROGRAM_PATH
    return NV_PROGRAM_PATH;
#else
    return {};
#endif
}

std::string utc_date() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
}

struct Program {
    pid_t pid = -1;
    fs::path home;
    bool no_config_folder = false;
    std::string display;  // an X display to use instead of the offscreen platform
    fs::path config() const { return home / "cfg" / "NembraViewerPro"; }
    fs::path log_file() const { return (no_config_folder ? home : config()) / "logs" / ("nembra.log." + utc_date()); }

    explicit Program(const fs::path& dir) : home(dir) {}

    void start() {
        const auto err = home / "stderr.txt";
        pid = ::fork();
        if (pid == 0) {
            if (no_config_folder) {
                ::unsetenv("HOME");
                ::unsetenv("XDG_CONFIG_HOME");
            } else {
                ::setenv("HOME", home.c_str(), 1);
                ::setenv("XDG_CONFIG_HOME", (home / "cfg").c_str(), 1);
            }
            if (display.empty()) {
                ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            } else {
                ::setenv("QT_QPA_PLATFORM", "xcb", 1);
                ::setenv("DISPLAY", display.c_str(), 1);
            }
            ::unsetenv("NEMBRA_BIND");
            ::unsetenv("NEMBRA_LAYOUT");
            ::chdir(home.c_str());
            const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 2);
            ::dup2(fd, 1);
            const auto path = program_path().string();
            ::execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    // Exit code, or -1 when it did not end in time (it is then killed).
    int wait_exit(std::chrono::seconds limit = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
            std::this_thread::sleep_for(20ms);
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }
    bool wait_log(const std::string& text, std::chrono::seconds limit = 30s) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (nv::test::read_file(log_file()).find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    std::set<std::string> thread_names() const {
        std::set<std::string> names;
        for (const auto& t : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
            std::ifstream in(t.path() / "comm");
            std::string name;
            std::getline(in, name);
            names.insert(name);
        }
        return names;
    }
    std::string stderr_text() const { return nv::test::read_file(home / "stderr.txt"); }
};

// A private X server; the display number is the first one free.
struct Xvfb {
    pid_t pid = -1;
    std::string display;
    Xvfb() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            const auto fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        pollfd p{fds[0], POLLIN, 0};
        char buf[16] = {};
        if (::poll(&p, 1, 10'000) == 1) {
            const auto n = ::read(fds[0], buf, sizeof buf - 1);
            if (n > 0) display = ":" + std::string(buf, static_cast<std::size_t>(n - (buf[n - 1] == '\n' ? 1 : 0)));
        }
        ::close(fds[0]);
    }
    ~Xvfb() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// Names of the files renamed or written into the folder, in order, as inotifywait saw them.
std::vector<std::string> watched_names(const fs::path& events, const std::set<std::string>& wanted) {
    std::vector<std::string> names;
    std::istringstream in(nv::test::read_file(events));
    for (std::string line; std::getline(in, line);) {
        if (wanted.count(line)) names.push_back(line);
    }
    return names;
}

TEST(Program, StartsAndSavesInOrderOnQuitSignals) {
    if (!fs::exists(program_path())) GTEST_SKIP() << "the program is built only with the UI";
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
        for (const char* name : {"yrp-local", "ltc-log", "audio-device-wa"})
            EXPECT_TRUE(threads.count(name)) << name;

        const auto events = dir / "events.txt";
        const std::string watch = "inotifywait -q -m -e moved_to -e close_write --format %f '" + p.config().string() +
                                  "' > '" + events.string() + "' 2>/dev/null & echo $! > '" +
                                  (dir / "watch.pid").string() + "'";
        ASSERT_EQ(std::system(watch.c_str()), 0);
        std::this_thread::sleep_for(500ms);  // inotifywait sets its watches

        ::kill(p.pid, sig);
        EXPECT_EQ(p.wait_exit(), 0) << p.stderr_text();
        std::this_thread::sleep_for(200ms);
        std::system(("kill $(cat '" + (dir / "watch.pid").string() + "')").c_str());

        const auto order = watched_names(events, {"settings.json", "project.ods", "state.json", "midi_mapping.json"});
        std::vector<std::string> distinct;
        for (const auto& n : order)
            if (distinct.empty() || distinct.back() != n) distinct.push_back(n);
        EXPECT_EQ(distinct,
                  (std::vector<std::string>{"settings.json", "project.ods", "state.json", "midi_mapping.json"}));
        EXPECT_EQ(std::count(order.begin(), order.end(), "project.ods"), 3);
        EXPECT_TRUE(p.wait_log("shutting down", 1s));
    }
}

TEST(Program, UnreadableSettingsEndStartUpWithAnErrorAndLeaveTheFile) {
    if (!fs::exists(program_path())) GTEST_SKIP() << "the program is built only with the UI";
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
    EXPECT_EQ(nv::test::read_file(p.config() / "settings.json"), broken);
    EXPECT_FALSE(fs::exists(p.config() / "state.json"));
    EXPECT_FALSE(fs::exists(p.config() / "project.ods"));
}

TEST(Program, SettingsAreAppliedAtStartTcnetMasterRuns) {
    if (!fs::exists(program_path())) GTEST_SKIP() << "the program is built only with the UI";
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

TEST(Program, WithoutAConfigFolderFilesStayInTheWorkingDirectory) {
    if (!fs::exists(program_path())) GTEST_SKIP() << "the program is built only with the UI";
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
