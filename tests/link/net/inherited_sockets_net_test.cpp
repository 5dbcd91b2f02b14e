// Children the program starts (the video-out helper, what xdg-open starts) must hold none of
// Link's sockets: the discovery and measurement sockets for the whole run, a measurement's ping
// socket and the BYEBYE socket for their short lives.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "link/discovery/byebye.h"
#include "link/session/link_session.h"
#include "link/session/measurement.h"
#include "link_harness.h"
#include "platform/child_process.h"
#include "testsupport/eventually.h"

namespace {

using namespace nv::link;
using namespace std::chrono_literals;

// The sockets among the descriptors above 2 of a child spawned now.
std::vector<std::string> sockets_of_a_child() {
    nv::platform::ChildOptions o;
    o.program = "/bin/ls";
    o.args = {"-l", "/proc/self/fd"};
    o.stdin_mode = nv::platform::ChildStdio::Null;
    o.stderr_mode = nv::platform::ChildStdio::Null;
    auto child = nv::platform::ChildProcess::spawn(o);
    if (!child) return {"spawn failed: " + child.error().text};
    std::string out;
    std::array<std::byte, 4096> buf;
    while (auto n = child->output().read_some(buf)) {
        if (*n == 0) break;
        out.append(reinterpret_cast<const char*>(buf.data()), *n);
    }
    child->wait();
    std::vector<std::string> found;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.find("socket:") != std::string::npos) found.push_back(line);
    return found;
}

std::size_t own_sockets() {
    std::size_t n = 0;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        n += std::filesystem::read_symlink(fd.path(), ec).string().starts_with("socket:");
    }
    return n;
}

TEST(LinkSockets, NoChildInheritsAny) {
    ASSERT_EQ(nv::test::add_veth("nvci", "10.77.0.1/24"), "");
    auto session = LinkSession::start();
    ASSERT_TRUE(session) << session.error().text;
    ASSERT_GE(own_sockets(), 3u) << "discovery, interface and measurement sockets";
    EXPECT_EQ(sockets_of_a_child(), std::vector<std::string>{}) << "while Link runs";

    // A measurement of a peer that never answers keeps its ping socket open for its whole time.
    const std::size_t before = own_sockets();
    boost::asio::io_context io;
    std::atomic<bool> measured = false;
    boost::asio::co_spawn(
        io,
        [&]() -> boost::asio::awaitable<void> {
            auto measuring = measure_peer(Endpoint4{0x0A4D0002, 9}, SessionId{}, HostClock{});
            (void)co_await std::move(measuring);
            measured = true;
        },
        boost::asio::detached);
    std::jthread runner([&] { io.run(); });
    ASSERT_TRUE(nv::test::eventually([&] { return own_sockets() > before; }, 1s));
    EXPECT_EQ(sockets_of_a_child(), std::vector<std::string>{}) << "while a measurement runs";
    runner.join();
    EXPECT_TRUE(measured);

    // BYEBYEs back to back keep a BYEBYE socket open most of the time.
    std::atomic<bool> done = false;
    std::jthread goodbyes([&] {
        while (!done) send_byebye(NodeId{{1, 2, 3, 4, 5, 6, 7, 8}});
    });
    for (int i = 0; i < 20; ++i) EXPECT_EQ(sockets_of_a_child(), std::vector<std::string>{}) << "while saying goodbye";
    done = true;
}

}  // namespace
