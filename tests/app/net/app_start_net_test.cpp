// The engine's start-up and shutdown, headless, in this test's private network namespace.
#include <arpa/inet.h>
#include <sched.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "core/worker.h"
#include "settings/settings.h"
#include "showctl/sacn/sacn_packet.h"
#include "testsupport/eventually.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nv::app::App;
using nv::app::AppOptions;
using nv::app::kStartSteps;

// Steps without a runtime of their own: nothing to stop.
bool has_runtime(std::string_view step) { return step != "settings" && step != "project"; }

std::map<std::string, int> thread_names() {
    std::map<std::string, int> names;
    for (const auto& t : fs::directory_iterator("/proc/self/task")) {
        std::ifstream in(t.path() / "comm");
        std::string name;
        std::getline(in, name);
        ++names[name];
    }
    return names;
}

// Threads end asynchronously in libraries (audio back ends): give them a moment.
bool threads_back_to(const std::map<std::string, int>& before) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (thread_names() == before) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

struct Environment {
    nv::test::TempDir dir;
    Environment() {
        ::setenv("HOME", dir.path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir.path() / "cfg").c_str(), 1);
        ::unsetenv("NEMBRA_BIND");
        ::unsetenv("NEMBRA_LAYOUT");
    }
};

struct Watch {
    std::vector<std::string> started, stopped;
    AppOptions options(std::string_view fail_at) {
        AppOptions o;
        o.probe.before = [this, fail_at](std::string_view step) -> std::optional<nv::core::Error> {
            started.emplace_back(step);
            if (step == fail_at) return nv::core::Error{"injected failure at " + std::string(step)};
            return std::nullopt;
        };
        o.probe.stopped = [this](std::string_view step) { stopped.emplace_back(step); };
        return o;
    }
};

TEST(AppStart, AFailedStepStopsWhatStartedBeforeAndRunsNothingAfter) {
    Environment env;
    const auto baseline = thread_names();
    for (std::size_t k = 0; k < std::size(kStartSteps); ++k) {
        const std::string step(kStartSteps[k]);
        SCOPED_TRACE("failing at step " + std::to_string(k) + " \"" + step + "\"");
        Watch watch;
        auto app = App::start(watch.options(step));
        ASSERT_FALSE(app);
        EXPECT_EQ(app.error().text, "injected failure at " + step);
        // Every step up to the failing one ran, none after it.
        EXPECT_EQ(watch.started, std::vector<std::string>(std::begin(kStartSteps), std::begin(kStartSteps) + k + 1));
        // What had started stopped again, in reverse order.
        std::vector<std::string> expected_stops;
        for (std::size_t i = k; i-- > 0;)
            if (has_runtime(kStartSteps[i])) expected_stops.emplace_back(kStartSteps[i]);
        EXPECT_EQ(watch.stopped, expected_stops);
        EXPECT_TRUE(threads_back_to(baseline));
    }
}

TEST(AppStart, AFullStartStopsEveryRuntimeInReverseOrder) {
    Environment env;
    const auto baseline = thread_names();
    Watch watch;
    auto app = App::start(watch.options(""));
    ASSERT_TRUE(app) << app.error().text;
    EXPECT_EQ(watch.started, std::vector<std::string>(std::begin(kStartSteps), std::end(kStartSteps)));
    // Each thread names itself as it starts.
    for (const char* name : {"event-bus", "yrp-local", "yrp-processing", "ltc-log", "log-writer", "network"})
        EXPECT_TRUE(nv::test::eventually([&] { return thread_names().count(name) > 0; })) << name;
    EXPECT_TRUE(watch.stopped.empty());
    app->reset();
    std::vector<std::string> expected_stops;
    for (std::size_t i = std::size(kStartSteps); i-- > 0;)
        if (has_runtime(kStartSteps[i])) expected_stops.emplace_back(kStartSteps[i]);
    EXPECT_EQ(watch.stopped, expected_stops);
    EXPECT_TRUE(threads_back_to(baseline));
}

// The folder is mounted read-only (this test runs as root, which permission bits do not stop):
// the start fails with the file system's own answer, not only with the log file that follows.
TEST(AppStart, AReadOnlyConfigFolderStopsTheStartWithTheRealCause) {
    Environment env;
    const fs::path config_home = env.dir / "cfg";
    fs::create_directories(config_home);
    ASSERT_EQ(::unshare(CLONE_NEWNS), 0) << std::strerror(errno);
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
    ASSERT_EQ(::mount(config_home.c_str(), config_home.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{config_home};
    ASSERT_EQ(::mount(nullptr, config_home.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);

    auto app = App::start(AppOptions{});
    ASSERT_FALSE(app);
    const std::string& text = app.error().text;
    EXPECT_EQ(text.rfind("Failed to set up logging: cannot create " + (config_home / "NembraViewerPro").string() +
                             ": Read-only file system",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("could not open the log file"), std::string::npos) << text;
}

// A desk that already holds a live deck before start-up publishes it once ("only on change"): the
// subscribers must exist before the input starts, or the value falls on no one.
TEST(AppStart, AnInputValueHeldBeforeStartUpReachesTheDecks) {
    Environment env;
    auto s = nv::settings::initial_settings();
    s.sacn_control_enabled = true;
    s.sacn_universe = 1;
    s.sacn_channel = 0;
    const auto config = env.dir.path() / "cfg" / "NembraViewerPro";
    fs::create_directories(config);
    ASSERT_TRUE(s.serialize(config / "settings.json").has_value());

    std::jthread desk([](std::stop_token stop) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(nv::showctl::sacn::kPort);
        to.sin_addr.s_addr = htonl(nv::showctl::sacn::multicast_group(1));
        nv::showctl::sacn::Slots slots{};
        slots[0] = 3;
        std::uint8_t sequence = 0;
        do {
            const auto packet = nv::showctl::sacn::build_data_packet({}, "desk", 1, sequence++, 0, slots);
            ::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        } while (nv::core::sleep_for(stop, 20ms));
        ::close(fd);
    });
    std::this_thread::sleep_for(100ms);  // the desk sends before the program starts

    auto app = App::start({});
    ASSERT_TRUE(app) << app.error().text;
    EXPECT_TRUE(nv::test::eventually([&] { return (*app)->deck_state().live_deck.load() == 3; }));
}

}  // namespace
