#include "web/net/web_harness.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "testsupport/eventually.h"

namespace nv::web::test {

using namespace std::chrono_literals;

WebServerOptions quick_options() {
    WebServerOptions o;
    o.ping_period = 200ms;
    o.handshake_timeout = 2s;
    o.request_timeout = 1s;
    o.http2_idle = 1s;
    o.write_timeout = 2s;
    return o;
}

WebHarness::WebHarness(WebServerOptions options) {
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    auto [tx, rx] = core::make_channel<msg::YrpEvent>();
    yrp_events = std::move(rx);
    net::Services services;
    services.web_server = make_web_service(std::move(tx), std::move(options));
    network = net::start_network_thread(std::move(services));
}

WebHarness::~WebHarness() {
    stop();
    network.commands = {};
}

void WebHarness::send(msg::NetworkCommand command) { (void)network.commands.send(std::move(command)); }

bool WebHarness::start(std::uint16_t port) {
    send(msg::cmd::StartWebServer{port});
    return nv::test::eventually([&] { return port_open(port); }, 5000ms);
}

void WebHarness::stop() { send(msg::cmd::StopWebServer{}); }

bool port_open(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
    ::close(fd);
    return ok;
}

Peer::Peer(const std::string& command) : pipe_(::popen((command + " 2>&1").c_str(), "r")) {}

Peer::~Peer() {
    if (pipe_) ::pclose(pipe_);
}

std::string Peer::line() {
    if (!pipe_) return {};
    std::string out;
    for (int c; (c = std::fgetc(pipe_)) != EOF;) {
        if (c == '\n') return out;
        out += static_cast<char>(c);
    }
    return out;
}

std::vector<std::string> Peer::rest() {
    std::vector<std::string> out;
    for (std::string l = line(); !l.empty(); l = line()) out.push_back(l);
    return out;
}

std::string python_script(const std::string& script) {
    const char* source = std::getenv("NV_SOURCE_DIR");
    return std::string("/usr/bin/python3 ") + (source ? source : ".") + "/tests/web/net/" + script;
}

std::string run_output(const std::string& command) {
    Peer p(command);
    std::string out;
    for (const auto& l : p.rest()) out += l + "\n";
    return out;
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::vector<std::uint8_t> unhex(std::string_view text) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    return out;
}

}  // namespace nv::web::test
