// Crowds of clients against the web server: the memory that wide HTTP/2 windows may take, and the
// places that idle or trickling clients would otherwise hold against a browser.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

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
    // Per connection: at most 80 KiB of pending answer, its TLS state and 200 streams.
    EXPECT_LT(grown, 250 * 512);
    EXPECT_EQ(peers.line(), "done");
    EXPECT_EQ(browser_get(), "200\n");
}

}  // namespace
}  // namespace nv::web::test
