#pragma once
// Starts the built program headless (or on a given X display) with a configuration folder of its
// own, and a private X server for the tests that need one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "settings/settings.h"
#include "testsupport/temp_dir.h"

namespace nv::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline fs::path program_path() {
#ifdef NV_PROGRAM_PATH
    return NV_PROGRAM_PATH;
#else
    return {};
#endif
}

// Settings that take YRP from one sender on loopback; a check adds what it needs.
inline settings::Settings loopback_source_settings(std::uint16_t yrp_port) {
    auto s = settings::initial_settings();
    s.ip = "127.0.0.1";
    s.port = yrp_port;
    s.multicast = false;
    return s;
}

// The OSC input on loopback, as a desk on the same machine uses it.
inline void listen_to_osc_on_loopback(settings::Settings& s, std::uint16_t port) {
    s.osc_enabled = true;
    s.osc_receiver_ip = "127.0.0.1";
    s.osc_receiver_port = port;
}

// Writes the settings and a state in which deck 1 takes player 1 from the loopback sender.
inline ::testing::AssertionResult write_loopback_config(const fs::path& config, const settings::Settings& s) {
    fs::create_directories(config);
    if (auto saved = s.serialize(config / "settings.json"); !saved)
        return ::testing::AssertionFailure() << "settings.json: " << saved.error();
    write_file(config / "state.json", R"({"sources": [)" + std::to_string(0x7F000001) +
                                          R"(, 0, 0, 0], "deck_assignments": [1, 2, 3, 4]})");
    return ::testing::AssertionSuccess();
}

inline std::string utc_date() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
}

// An OSC message with one float argument, as a desk sends it.
inline std::string osc_float_message(const std::string& address, float value) {
    auto padded = [](std::string s) {
        s.push_back('\0');
        while (s.size() % 4) s.push_back('\0');
        return s;
    };
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    const char big_endian[4] = {static_cast<char>(bits >> 24), static_cast<char>(bits >> 16),
                                static_cast<char>(bits >> 8), static_cast<char>(bits)};
    return padded(address) + padded(",f") + std::string(big_endian, 4);
}

struct Program {
    pid_t pid = -1;
    fs::path home;
    bool no_config_folder = false;
    // Starts the program with SIGTERM and SIGINT blocked, as some launchers do: a quit signal
    // sent before its handlers exist then waits instead of killing it.
    bool block_quit_signals = false;
    std::string display;  // an X display to use instead of the offscreen platform
    fs::path config() const { return home / "cfg" / "NembraViewerPro"; }
    fs::path log_file() const { return (no_config_folder ? home : config()) / "logs" / ("nembra.log." + utc_date()); }

    explicit Program(const fs::path& dir) : home(dir) {}

    void start() {
        const auto err = home / "stderr.txt";
        // Blocked before the fork, so the child has them blocked from its first instruction: a
        // signal sent right after start() would otherwise kill it before it could block them.
        sigset_t quit, before;
        sigemptyset(&quit);
        sigaddset(&quit, SIGTERM);
        sigaddset(&quit, SIGINT);
        if (block_quit_signals) ::pthread_sigmask(SIG_BLOCK, &quit, &before);
        pid = ::fork();
        if (pid != 0 && block_quit_signals) ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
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
            // In the sanitizer build: Qt's window rendering (raster paint engine, scene-graph
            // textures) keeps memory at exit that LeakSanitizer reports inside Qt. Address and UB
            // checks stay on; the engine's own leaks are checked by its tests without a window.
            const char* asan = std::getenv("ASAN_OPTIONS");
            ::setenv("ASAN_OPTIONS", (asan && *asan ? std::string(asan) + ":detect_leaks=0" : "detect_leaks=0").c_str(),
                     1);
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
            if (read_file(log_file()).find(text) != std::string::npos) return true;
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
    std::string stderr_text() const { return read_file(home / "stderr.txt"); }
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
        // Xvfb writes the number and then, in a second write, the line end; closing the pipe
        // between the two makes that write fail ("Cannot write display number to fd N") and
        // the server exit. So read up to the line end (or the end of the pipe).
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + 30s;  // a loaded machine can take long
        while (number.find('\n') == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{fds[0], POLLIN, 0};
            if (left.count() <= 0) break;
            const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready != 1) break;
            char buf[16];
            const auto n = ::read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            number.append(buf, static_cast<std::size_t>(n));
        }
        ::close(fds[0]);
        if (const auto end = number.find('\n'); end != std::string::npos && end > 0)
            display = ":" + number.substr(0, end);
    }
    ~Xvfb() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// Names of the files renamed or written into the folder, in order, as inotifywait saw them.
inline std::vector<std::string> watched_names(const fs::path& events, const std::set<std::string>& wanted) {
    std::vector<std::string> names;
    std::istringstream in(read_file(events));
    for (std::string line; std::getline(in, line);) {
        if (wanted.count(line)) names.push_back(line);
    }
    return names;
}

}  // namespace nv::test
