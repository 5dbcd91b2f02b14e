#pragma once
// A real network thread with the real web server, a private configuration folder, the channel that
// browsers' chat reaches, and the peers the tests talk to it with.
#include <cstdint>
#include <string>
#include <vector>

#include "core/channel.h"
#include "msg/yrp_event.h"
#include "net/network_thread.h"
#include "testsupport/temp_dir.h"
#include "web/web_server.h"

namespace nv::web::test {

// Short timers so the limits show within a test.
WebServerOptions quick_options();

class WebHarness {
public:
    explicit WebHarness(WebServerOptions options = quick_options());
    ~WebHarness();
    WebHarness(const WebHarness&) = delete;
    WebHarness& operator=(const WebHarness&) = delete;

    void send(msg::NetworkCommand command);
    // StartWebServer, then waits until the port takes connections; false when it never does.
    bool start(std::uint16_t port = kPort);
    void stop();

    static constexpr std::uint16_t kPort = 8443;
    nv::test::TempDir config;  // XDG_CONFIG_HOME
    core::Receiver<msg::YrpEvent> yrp_events;
    net::NetworkHandle network;
};

// True when something accepts TCP connections on 127.0.0.1:port.
bool port_open(std::uint16_t port);

// A test peer's output, line by line; the peer ends by itself.
class Peer {
public:
    explicit Peer(const std::string& command);
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    // The next line without its end; empty at the end of the output.
    std::string line();
    // Lines until the end.
    std::vector<std::string> rest();

private:
    FILE* pipe_ = nullptr;
};

// "/usr/bin/python3 <source>/tests/web/net/<script>"
std::string python_script(const std::string& script);
// Runs a command; its output with stderr.
std::string run_output(const std::string& command);
std::string hex(const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> unhex(std::string_view text);

}  // namespace nv::web::test
