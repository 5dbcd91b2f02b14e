// The whole program on a private X server, deck 1 playing from a YRP sender in the main window and
// the Monitor, while an OSC desk records 10,000 cues on it: memory stays within a few KB a cue,
// and a quit signal right after still ends the program at once, with every cue in the project
// workbook.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/program_harness.h"
#include "project/cuelist.h"
#include "testsupport/eventually.h"
#include "testsupport/peer_skip.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nv::test::Program;
using nv::test::program_path;
using nv::test::Xvfb;

constexpr std::uint16_t kYrpPort = 3650;
constexpr std::uint16_t kOscPort = 8000;
#ifdef __SANITIZE_ADDRESS__
// Each recorded cue republishes the whole list, which the sanitizer makes some thirty times
// slower: there the check looks for memory faults over a fifth of the burst.
constexpr std::size_t kCues = 2'000;
#else
constexpr std::size_t kCues = 10'000;
#endif

std::uint64_t rss_kib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6));
    return 0;
}

class OscDesk {
public:
    OscDesk() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
    ~OscDesk() { ::close(fd_); }
    void send(const std::string& address, float value) {
        const std::string packet = nv::test::osc_float_message(address, value);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(kOscPort);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }

private:
    int fd_;
};

// The YRP sender playing `title` on player 1 in real time, until it is stopped.
struct Sender {
    pid_t pid = -1;
    explicit Sender(const std::string& title) {
        const char* src = std::getenv("NV_SOURCE_DIR");
        const std::string peer = std::string(src ? src : ".") + "/tests/yrp/net/yrp_peer.py";
        pid = ::fork();
        if (pid == 0) {
            ::execl("/usr/bin/python3", "python3", peer.c_str(), "live", "127.0.0.1", "127.0.0.1",
                    std::to_string(kYrpPort).c_str(), title.c_str(), "600", "124", static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~Sender() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
};

std::size_t cues_saved(const fs::path& workbook, const std::string& title) {
    auto list = nv::project::read_cue_list_file(workbook);
    if (!list) return 0;
    const auto* cues = list->cues_for_track(title);
    return cues ? cues->size() : 0;
}

TEST(RecordedCues, TenThousandByOscOnAPlayingDeckCostLittleMemoryAndAQuitSignalEndsAtOnce) {
    if (!fs::exists(program_path())) NV_SKIP_WITHOUT_PEER() << "the program is built only with the UI";
    Xvfb x;
    ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
    nv::test::TempDir dir;
    Program p(dir.path());
    p.display = x.display;
    auto s = nv::test::loopback_source_settings(kYrpPort);
    nv::test::listen_to_osc_on_loopback(s, kOscPort);
    ASSERT_TRUE(nv::test::write_loopback_config(p.config(), s));
    // The Monitor beside the main window: it draws the live deck's waveform with its cues too.
    const auto window = [](const char* name, int x, int y, int w, int h) {
        return std::string(R"({"window": ")") + name +
               R"(", "monitor": {"name": "screen", "x": 0, "y": 0, "width": 1280, "height": 1024}, "x": )" +
               std::to_string(x) + R"(, "y": )" + std::to_string(y) + R"(, "width": )" + std::to_string(w) +
               R"(, "height": )" + std::to_string(h) + R"(, "fullscreen": false})";
    };
    nv::test::write_file(p.config() / "state.json",
                         R"({"sources": [)" + std::to_string(0x7F000001) +
                             R"(, 0, 0, 0], "deck_assignments": [1, 2, 3, 4], "open_windows": [)" +
                             window("main", 0, 0, 1000, 640) + ", " + window("monitor", 0, 660, 1000, 360) + "]}");
    const std::string title = "Long Show";
    // The track's waveform is cached, so both windows draw it and the cue marks over it.
    const char* src = std::getenv("NV_SOURCE_DIR");
    const std::string waveform = "/usr/bin/python3 -c \"import sys; sys.path.insert(0, '" +
                                 std::string(src ? src : ".") +
                                 "/tests/shell'); from program_windows_check import write_waveform; "
                                 "write_waveform('" +
                                 (p.config() / "cache").string() + "', '" + title + "', seconds=300)\"";
    ASSERT_EQ(std::system(waveform.c_str()), 0);
    p.start();
    ASSERT_TRUE(p.wait_log("Main window shown")) << p.stderr_text();
    Sender sender(title);
    OscDesk desk;
    const fs::path workbook = p.config() / "project.ods";
    // The deck plays once a cue recorded on it reaches the workbook.
    ASSERT_TRUE(nv::test::eventually(
        [&] {
            desk.send("/deck/select", 1.0f);
            desk.send("/deck/record_cue", 1.0f);
            std::this_thread::sleep_for(500ms);
            return cues_saved(workbook, title) > 0;
        },
        30s))
        << p.stderr_text();
    std::this_thread::sleep_for(3s);  // the windows settle with the deck playing
    const std::size_t first = cues_saved(workbook, title);
    const auto rss_before = rss_kib(p.pid);

    // About a second of sending, paced so the OSC socket's buffer keeps every datagram.
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < kCues; ++i) {
        desk.send("/deck/record_cue", 1.0f);
        if (i % 100 == 99) std::this_thread::sleep_for(10ms);
    }
    const bool saved = nv::test::eventually([&] { return cues_saved(workbook, title) >= first + kCues; }, 60s);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::this_thread::sleep_for(2s);  // the windows show them
    const auto rss_after = rss_kib(p.pid);
    const long long growth = static_cast<long long>(rss_after) - static_cast<long long>(rss_before);
    RecordProperty("rss_growth_kib", std::to_string(growth));
    std::printf("%zu cues recorded and saved in %.1f s: RSS %llu KiB -> %llu KiB (%+lld KiB, %.2f KiB a cue)\n", kCues,
                seconds, static_cast<unsigned long long>(rss_before), static_cast<unsigned long long>(rss_after),
                growth, static_cast<double>(growth) / static_cast<double>(kCues));
    EXPECT_TRUE(saved) << cues_saved(workbook, title) - first << " of " << kCues << " cues saved";
#ifndef __SANITIZE_ADDRESS__  // the sanitizer's quarantine holds freed memory
    EXPECT_LT(growth, 50 * 1024);
#endif

    const auto quit = std::chrono::steady_clock::now();
    ::kill(p.pid, SIGTERM);
    EXPECT_EQ(p.wait_exit(), 0) << p.stderr_text();
    const double exit_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - quit).count();
    std::printf("exit %.2f s after SIGTERM\n", exit_seconds);
    EXPECT_LT(exit_seconds, 2.0);
    EXPECT_EQ(cues_saved(workbook, title), first + kCues);
}

}  // namespace
