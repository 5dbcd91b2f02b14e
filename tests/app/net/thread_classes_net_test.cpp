// Which of the running program's threads the kernel runs in the real-time class: only those that
// time the outputs, never one that serves outside input (web viewers, relay, control inputs); and
// which thread outside input really keeps busy.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/program_harness.h"
#include "settings/settings.h"
#include "testsupport/eventually.h"
#include "testsupport/peer_skip.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nv::test::Program;
using nv::test::program_path;

constexpr std::uint16_t kWebPort = 18443;
constexpr std::uint16_t kOscPort = 18771;

struct ThreadClass {
    std::string name;
    int policy = -1;  // SCHED_OTHER 0, SCHED_FIFO 1, SCHED_RR 2
};

// Every thread of `pid` with its scheduling policy as /proc/<pid>/task/<tid>/sched reports it.
std::vector<ThreadClass> thread_classes(pid_t pid) {
    std::vector<ThreadClass> out;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        ThreadClass t;
        std::ifstream comm(task.path() / "comm");
        std::getline(comm, t.name);
        std::ifstream sched(task.path() / "sched");
        for (std::string line; std::getline(sched, line);) {
            if (line.rfind("policy", 0) != 0) continue;
            t.policy = std::stoi(line.substr(line.find(':') + 1));
            break;
        }
        if (!t.name.empty()) out.push_back(t);
    }
    return out;
}

// CPU time (clock ticks) each thread name has used so far, summed over the threads of that name.
std::map<std::string, long> cpu_by_name(pid_t pid) {
    std::map<std::string, long> out;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        const auto stat = nv::test::read_file(task.path() / "stat");
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::vector<std::string> fields{std::istream_iterator<std::string>(rest), {}};
        // utime and stime are fields 14 and 15 of stat; this list starts at field 3.
        if (fields.size() > 12)
            out[stat.substr(open + 1, close - open - 1)] += std::stol(fields[11]) + std::stol(fields[12]);
    }
    return out;
}

void reload_page(int times) {
    // A new TLS connection for each GET, as a browser reloading the page makes.
    const std::string cmd = "for i in $(seq " + std::to_string(times) +
                            "); do curl -sk -o /dev/null https://127.0.0.1:" + std::to_string(kWebPort) + "/; done";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
}

void flood_osc(int messages) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(kOscPort);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto message = nv::test::osc_float_message("/flood", 0.5f);
    // In bursts the socket's buffer holds, as a busy LAN sends them.
    for (int i = 0; i < messages; ++i) {
        (void)::sendto(fd, message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
        if (i % 100 == 99) std::this_thread::sleep_for(1ms);
    }
    ::close(fd);
}

bool web_server_listens() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(kWebPort);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

TEST(ProgramThreads, OnlyTheTimingThreadsRunInTheRealTimeClassWithEveryServiceOn) {
    if (!fs::exists(program_path())) NV_SKIP_WITHOUT_PEER() << "the program is built only with the UI";
    nv::test::TempDir dir;
    Program p(dir.path());
    auto s = nv::test::loopback_source_settings(3651);
    nv::test::listen_to_osc_on_loopback(s, kOscPort);
    s.webserver_enabled = true;
    s.webserver_port = kWebPort;
    s.artnet_enabled = true;
    s.artnet_control_enabled = true;
    s.artnet_listen_address = "127.0.0.1";
    s.sacn_control_enabled = true;
    s.sacn_listen_address = "127.0.0.1";
    s.sacn_universe = 1;
    s.tcnet_enabled = true;
    s.tcnet_bind_address = "127.0.0.1";
    ASSERT_TRUE(nv::test::write_loopback_config(p.config(), s));
    p.start();
    ASSERT_TRUE(p.wait_log("Main window shown")) << p.stderr_text();
    for (const char* running : {"OSC listener bound", "Art-Net listener bound", "sACN listening",
                                "TCNet master running", "Timing thread network"})
        EXPECT_TRUE(p.wait_log(running, 10s)) << running;
    EXPECT_TRUE(nv::test::eventually(web_server_listens, 10s));
    const auto log = nv::test::read_file(p.log_file());
    const auto line = log.find("Timing thread network");
    // A user without a real-time allowance (RLIMIT_RTPRIO) is refused the class: the program must
    // say so and run every thread in the ordinary class; the classes are then not proven here.
    const bool refused = log.find("Timing thread network: SCHED_RR priority 2") == std::string::npos;
    if (refused) {
        ASSERT_NE(log.find("(real-time class refused"), std::string::npos)
            << (line == std::string::npos ? std::string("no line") : log.substr(line, 200));
    }

    // Threads take their creator's name: a second "network" would be one its services started.
    const std::set<std::string> timing = {"network", "yrp-processing", "midi-worker"};
    std::map<std::string, int> real_time;
    int services = 0;
    for (const auto& t : thread_classes(p.pid)) {
        if (t.policy == 1 || t.policy == 2) {
            ++real_time[t.name];
            EXPECT_TRUE(timing.count(t.name)) << t.name << " runs in the real-time class";
        }
        if (t.name == "net-services") {
            ++services;
            EXPECT_EQ(t.policy, 0) << "a thread of the services runtime in policy " << t.policy;
        }
    }
    EXPECT_EQ(real_time["network"], refused ? 0 : 1);
    EXPECT_EQ(real_time["yrp-processing"], refused ? 0 : 1);
    EXPECT_LE(real_time["midi-worker"], 1);
    EXPECT_GE(services, 1) << "no services runtime";

    // The work outside input makes lands on the services runtime, not on the timing thread.
    const struct {
        const char* what;
        std::function<void()> load;
    } loads[] = {{"web page reloads", [] { reload_page(40); }}, {"OSC flood", [] { flood_osc(100000); }}};
    for (const auto& l : loads) {
        SCOPED_TRACE(l.what);
        auto before = cpu_by_name(p.pid);
        l.load();
        auto after = cpu_by_name(p.pid);
        const long timing_used = after["network"] - before["network"];
        const long services_used = after["net-services"] - before["net-services"];
        EXPECT_GE(services_used, 3) << "the services runtime saw no work";
        EXPECT_LT(timing_used * 3, services_used)
            << "timing thread " << timing_used << " ticks, services " << services_used;
    }

    ::kill(p.pid, SIGTERM);
    EXPECT_EQ(p.wait_exit(), 0) << p.stderr_text();
    if (refused)
        GTEST_SKIP() << "the real-time class is refused to this user: where the load lands is proven, the "
                        "threads' classes are not";
}

}  // namespace
