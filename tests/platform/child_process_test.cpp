#include "platform/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

using namespace nv::platform;
using namespace std::chrono_literals;

namespace {

ChildProcess shell(const std::string& script, ChildStdio in = ChildStdio::Pipe) {
    ChildOptions o;
    o.program = "/bin/sh";
    o.args = {"-c", script};
    o.stdin_mode = in;
    auto child = ChildProcess::spawn(o);
    EXPECT_TRUE(child.has_value()) << (child ? "" : child.error().text);
    return std::move(*child);
}

std::string read_all(PipeEnd& pipe) {
    std::string text;
    std::byte buf[4096];
    for (;;) {
        auto n = pipe.read_some(buf);
        if (!n || *n == 0) return text;
        text.append(reinterpret_cast<const char*>(buf), *n);
    }
}

std::span<const std::byte> bytes(const std::string& s) { return std::as_bytes(std::span(s)); }

// Alive and not a zombie (an orphan's zombie waits for whoever reaps orphans here).
bool process_exists(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

}  // namespace

TEST(ChildProcess, RoundTripThroughCatAndExitStatus) {
    auto child = shell("cat; echo done >&2");
    ASSERT_TRUE(child.input().write_all(bytes("hello\n")));
    child.input().close();
    EXPECT_EQ(read_all(child.output()), "hello\n");
    EXPECT_EQ(read_all(child.errors()), "done\n");
    const auto status = child.wait();
    EXPECT_TRUE(status.success());
    EXPECT_EQ(status.text(), "exit code: 0");
}

TEST(ChildProcess, ExitCodesAndSignalsReadAsText) {
    struct Case {
        const char* script;
        const char* text;
    } cases[] = {{"exit 3", "exit code: 3"}, {"kill -SEGV $$", "signal: 11"}, {"kill -KILL $$", "signal: 9"}};
    for (const auto& c : cases) {
        auto child = shell(c.script, ChildStdio::Null);
        EXPECT_EQ(child.wait().text(), c.text) << c.script;
    }
}

TEST(ChildProcess, MissingProgramGivesTheOsText) {
    ChildOptions o;
    o.program = "/nonexistent/nembra-helper";
    auto child = ChildProcess::spawn(o);
    ASSERT_FALSE(child);
    EXPECT_EQ(child.error().code, ENOENT);
    EXPECT_EQ(child.error().text, "No such file or directory");
}

TEST(ChildProcess, OurPipeEndsStayOutOfChildrenAndSignalsStartAtDefault) {
    // A second child sees none of the first child's pipe ends, nor its own; the parent's ignored
    // SIGPIPE is not inherited.
    auto first = shell("sleep 100");
    auto previous = ::signal(SIGPIPE, SIG_IGN);
    auto child = shell("ls /proc/$$/fd; grep SigIgn /proc/$$/status", ChildStdio::Null);
    ::signal(SIGPIPE, previous);
    std::istringstream out(read_all(child.output()));
    std::set<int> fds;
    std::string word;
    unsigned long long ignored = ~0ull;
    while (out >> word) {
        if (word == "SigIgn:") {
            out >> std::hex >> ignored;
            break;
        }
        fds.insert(std::stoi(word));
    }
    for (int fd : {first.input().fd(), first.output().fd(), first.errors().fd(), child.output().fd()})
        EXPECT_FALSE(fds.contains(fd)) << fd;
    EXPECT_TRUE(fds.contains(0) && fds.contains(1) && fds.contains(2));
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u);
    child.wait();
}

TEST(ChildProcess, KillGroupTakesTheGrandchildrenAndLeavesNoZombie) {
    auto child = shell("sleep 100 & echo $!; wait", ChildStdio::Null);
    std::byte buf[64];
    auto n = child.output().read_some(buf);
    ASSERT_TRUE(n && *n > 0);
    const int grandchild = std::stoi(std::string(reinterpret_cast<const char*>(buf), *n));
    const int pid = child.pid();
    EXPECT_FALSE(child.try_wait());
    EXPECT_EQ(child.kill_and_reap().text(), "signal: 9");
    for (int i = 0; i < 100 && process_exists(grandchild); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(process_exists(grandchild));
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);  // reaped
}

TEST(ChildProcess, DestructorKillsAndReapsARunningChild) {
    int pid = 0;
    {
        auto child = shell("sleep 100", ChildStdio::Null);
        pid = child.pid();
        EXPECT_FALSE(child.wait_for(50ms));
    }
    EXPECT_FALSE(process_exists(pid));
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
}

TEST(ChildProcess, BlockedReadEndsOnStopAndBlockedWriteOnItsDeadline) {
    auto child = shell("sleep 100");
    std::stop_source stop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(50ms);
        stop.request_stop();
    });
    std::byte buf[16];
    const auto t0 = std::chrono::steady_clock::now();
    auto r = child.output().read_some(buf, stop.get_token());
    stopper.join();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, PipeEnd::IoError::Stopped);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);

    const std::string big(1 << 20, 'x');  // more than a pipe holds
    auto w = child.input().write_all(bytes(big), {}, std::chrono::steady_clock::now() + 100ms);
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().kind, PipeEnd::IoError::TimedOut);
}

TEST(ChildProcess, WriteToAChildThatClosedItsInputIsClosedWithoutSigpipe) {
    // SIGPIPE keeps its default action here: the write must not kill the test.
    auto child = shell("exec 0<&-; sleep 100");
    std::this_thread::sleep_for(100ms);
    auto w = child.input().write_all(bytes("x"));
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().kind, PipeEnd::IoError::Closed);
}
