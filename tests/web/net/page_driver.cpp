#include "web/net/page_driver.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

extern char** environ;

namespace nv::web::test {

using namespace std::chrono_literals;

PageDriver::PageDriver(const std::string& scenario, const std::string& config_home, Answer answer)
    : answer_(std::move(answer)) {
    int to_child[2], from_child[2];
    if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    const char* source_dir = std::getenv("NV_SOURCE_DIR");
    const std::string source = source_dir ? source_dir : ".";
    // Screenshots stay beside the test for eyes.
    const std::string shots = std::filesystem::current_path().string() + "/web_page_shots";
    std::vector<std::string> args{
        "/usr/bin/node", source + "/tests/web/net/page_driver.js", scenario, config_home, source, shots};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_child[0]);
    ::close(from_child[1]);
    in_ = to_child[1];
    out_ = from_child[0];
}

PageDriver::~PageDriver() {
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0) ::close(out_);
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

int PageDriver::run(std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int passed = 0;
    for (std::string line; read_line(line, end);) {
        if (line.starts_with("do ")) {
            const std::string reply = "done " + answer_(nlohmann::json::parse(line.substr(3))).dump() + "\n";
            (void)!::write(in_, reply.data(), reply.size());
        } else if (line.starts_with("ok ")) {
            ++passed;
        } else if (line.starts_with("fail ")) {
            ADD_FAILURE() << line.substr(5);
        } else if (line == "end") {
            return passed;
        } else {
            std::fprintf(stderr, "driver: %s\n", line.c_str());
        }
    }
    ADD_FAILURE() << "the driver ended without \"end\" or ran out of time";
    return passed;
}

bool PageDriver::read_line(std::string& line, std::chrono::steady_clock::time_point end) {
    line.clear();
    for (;;) {
        if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
            line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd p{out_, POLLIN, 0};
        if (out_ < 0 || left <= 0ms || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        char chunk[4096];
        const auto n = ::read(out_, chunk, sizeof chunk);
        if (n <= 0) return false;
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

}  // namespace nv::web::test
