// Crowds of clients against the web server: the memory that wide HTTP/2 windows may take, and the
// places that idle or trickling clients would otherwise hold against a browser.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "web/log_capture.h"
#include "web/net/web_harness.h"

namespace nv::web::test {
namespace {

using namespace std::chrono_literals;

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long status_kib(const std::string& field) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
    return -1;
}

std::string crowd(const std::string& args) { return python_script("crowd_peer.py") + " 8443 " + args; }

std::string browser_get(const std::string& from = "127.0.0.1") {
    return run_output(
        "curl -sk --http1.1 -o /dev/null -w '%{http_code}' --max-time 3 --interface " + from +
        " -H 'User-Agent: Mozilla/5.0 (X11; Linux x86_64)' -H 'Accept: text/html' https://127.0.0.1:8443/");
}

TEST(CapacityNet, WideHttp2WindowsKeepMemoryBounded) {
    auto options = quick_options();
    options.write_timeout = 5s;
    WebHarness h(options);
    ASSERT_TRUE(h.start());
    const long before = status_kib("VmRSS");
    // 250 connections of 200 streams with 2 GiB windows: unbounded, the answers would take
    // 250 x 200 x the 67 KB page, over 3 GB.
    Peer peers(crowd("h2 250 3 200"));
    ASSERT_EQ(peers.line(), "open 250");
    std::this_thread::sleep_for(1s);  // the last connections' streams are answered meanwhile
    const long grown = status_kib("VmHWM") - before;
    std::printf("peak growth with 250 wide HTTP/2 connections: %ld KiB\n", grown);
#ifndef __SANITIZE_ADDRESS__  // its quarantine holds freed memory
    // Per connection at most 80 KiB of pending answer, its TLS and HTTP/2 state and 200 streams
    // (some 360 KiB in all); the bound leaves room for the allocator.
    EXPECT_LT(grown, 250 * 1024);
#endif
    EXPECT_EQ(peers.line(), "done");
    EXPECT_EQ(browser_get(), "200\n");
}

TEST(CapacityNet, IdleConnectionsMakeWayForABrowser) {
    LogCapture logs;
    auto options = quick_options();
    options.handshake_timeout = 30s;  // the timers alone would not help within the test
    options.request_timeout = 30s;
    WebHarness h(options);
    ASSERT_TRUE(h.start());
    Peer peers(crowd("tcp 300 4"));
    ASSERT_EQ(peers.line(), "open 300");
    EXPECT_EQ(browser_get(), "200\n");
    // 44 made way for the last idle ones and one for the browser: always the oldest.
    EXPECT_EQ(peers.line(), "closed 0-44");
    EXPECT_EQ(logs.count_containing("open connections; closing new ones"), 0u);
}

TEST(CapacityNet, SessionsOverTheirAddressShareMakeWayForAnotherBrowser) {
    WebHarness h;  // 256 places
    ASSERT_TRUE(h.start());
    Peer peers(crowd("ws 256 4"));
    ASSERT_EQ(peers.line(), "open 256");
    EXPECT_EQ(browser_get("127.0.0.2"), "200\n");
    // One of the oldest sessions of the address that held them all (opened 16 at a time).
    const std::string closed = peers.line();
    ASSERT_TRUE(closed.starts_with("closed ")) << closed;
    // The first one closed; on a loaded machine a session slow to answer its pings may follow it.
    const std::string first = closed.substr(7, closed.find_first_of(" -", 7) - 7);
    EXPECT_TRUE(first.size() <= 2 && first.find_first_not_of("0123456789") == std::string::npos &&
                std::stoi(first) < 16)
        << closed;
}

TEST(CapacityNet, BusyConnectionsKeepTheirPlaces) {
    LogCapture logs;
    auto options = quick_options();
    options.max_connections = 4;
    WebHarness h(options);
    ASSERT_TRUE(h.start());
    // Four sessions from one address are within its share when the newcomer comes from there too.
    Peer peers(crowd("ws 4 3"));
    ASSERT_EQ(peers.line(), "open 4");
    EXPECT_EQ(browser_get(), "000\n");
    EXPECT_EQ(peers.line(), "closed none");
    EXPECT_EQ(
        logs.count_containing("WARN NembraViewer3::networking: Web server has 4 open connections; closing new ones"),
        1u);
}

}  // namespace
}  // namespace nv::web::test
