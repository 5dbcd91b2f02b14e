// OSC and grandMA3 datagrams read back by liblo's oscdump, an independent OSC decoder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "net/net/harness.h"
#include "testsupport/peer_skip.h"

extern char** environ;

namespace nv::net::test {
namespace {

constexpr std::uint16_t kPort = 9123;  // private namespace: nothing else listens

class OscDump {
public:
    OscDump() {
        if (!std::filesystem::exists("/usr/bin/oscdump")) return;
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        const std::string port = std::to_string(kPort);
        char* argv[] = {const_cast<char*>("oscdump"), const_cast<char*>("-L"), const_cast<char*>(port.c_str()),
                        nullptr};
        if (posix_spawn(&pid_, "/usr/bin/oscdump", &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out_ = ::fdopen(fds[0], "r");
    }
    ~OscDump() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_) std::fclose(out_);
    }
    bool running() const { return pid_ > 0 && out_; }
    // The next line without its time tag, or empty after the timeout.
    std::string next_line(std::chrono::milliseconds timeout = 2s) {
        pollfd p{::fileno(out_), POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return {};
        char buf[4096];
        if (!std::fgets(buf, sizeof buf, out_)) return {};
        std::string line(buf);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        const auto space = line.find(' ');
        return space == std::string::npos ? line : line.substr(space + 1);
    }

private:
    pid_t pid_ = -1;
    FILE* out_ = nullptr;
};

TEST(OscDumpReads, MessagesAndMa3LinesAsSent) {
    OscDump dump;
    if (!dump.running()) NV_SKIP_WITHOUT_PEER() << "oscdump (liblo-tools) is not installed";
    Harness h;
    // oscdump binds asynchronously: probe until it answers.
    std::string line;
    for (int i = 0; i < 50 && line.empty(); ++i) {
        h.send(msg::cmd::SendOscTo{{"/ready", {}}, "127.0.0.1", kPort});
        line = dump.next_line(100ms);
    }
    ASSERT_EQ(line, "/ready ");
    while (!dump.next_line(200ms).empty()) {
    }

    h.send(msg::cmd::SendOscTo{
        {"/deck/1", {std::int32_t{-7}, 0.5f, std::string("Title"), msg::OscTrue{}, 2.25}}, "127.0.0.1", kPort});
    EXPECT_EQ(dump.next_line(), "/deck/1 ifsTd -7 0.500000 \"Title\" #T 2.250000");

    h.send(msg::cmd::StartOscListener{"0.0.0.0", 9000});
    h.send(msg::cmd::SetOscTarget{"127.0.0.1", kPort});
    h.send(msg::cmd::SendOsc{{"/live", {std::int64_t{5}, msg::OscNil{}, msg::OscBlob{{1, 2, 3}}}}});
    EXPECT_EQ(dump.next_line(), "/live hNb 5 Nil [3b 0x1 0x2 0x3]");

    h.send(msg::cmd::SetMa3Enabled{true});
    h.send(msg::cmd::SetMa3Command{"Master 3.1 At BPM $BPM"});
    h.send(msg::cmd::SetMa3Target{"127.0.0.1", kPort});
    h.send(msg::cmd::SendMa3Bpm{128});
    EXPECT_EQ(dump.next_line(), "/gma3/cmd s \"Master 3.1 At BPM 128.00\"");
    h.send(msg::cmd::SetMa3BaseAddress{"/gma3/Page1"});
    h.send(msg::cmd::SendMa3Bpm{127.456});
    EXPECT_EQ(dump.next_line(), "/gma3/Page1 s \"Master 3.1 At BPM 127.46\"");
}

}  // namespace
}  // namespace nv::net::test
