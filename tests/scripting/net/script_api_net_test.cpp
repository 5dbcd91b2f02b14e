// The script API from real Lua chunks, through the real network thread, as independent peers see
// it: liblo's oscdump, a Python UDP socket and tshark's Art-Net and E1.31 dissectors.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>

#include "audio/jack/jack_server.h"
#include "bus/mediator.h"
#include "net/network_thread.h"
#include "net/osc_encode.h"
#include "net/osc_output.h"
#include "scripting/engine_fixture.h"
#include "showctl/net/show_control_net_support.h"
#include "showctl/show_control.h"
#include "testsupport/eventually.h"
#include "testsupport/peer_skip.h"
#include "testsupport/temp_dir.h"

namespace nv::scripting::test {
namespace {

using namespace std::chrono_literals;
using nv::showctl::test::Capture;

std::vector<std::string> file_lines(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

// The engine with its real API, sending into a running network thread with the show-control
// services.
struct Peers : ::testing::Test {
    Peers() {
        bus.emplace(bus::BusRuntime::start().value());
        auto show_control = showctl::make_show_control_services(bus->mediator());
        net::Services services;
        services.osc_listener = std::move(show_control.osc_listener);
        services.sacn_sender = std::move(show_control.sacn_sender);
        services.artnet_output = std::move(show_control.artnet_output);
        network = net::start_network_thread(std::move(services));
        f.outputs.network = network.commands;
        f.outputs.osc_output_block = [shared = network.shared] { return net::osc_output_block(*shared); };
        f.use_script_api = true;
        f.load_builtin_libraries = true;
        f.start();
    }
    ~Peers() {
        f.engine->shutdown();
        (void)network.commands.send(msg::cmd::StopAllTasks{});
        network = {};
    }
    // Runs a cue script and expects it to succeed.
    void run(const std::string& script) {
        f.set_script(++cue, script);
        f.settle_commands();
        f.fire(cue);
        f.settle_events();
        EXPECT_EQ(f.error_of(cue).value_or(""), "") << script;
    }

    std::optional<bus::BusRuntime> bus;
    net::NetworkHandle network;
    EngineFixture f{false};
    std::uint32_t cue = 0;
};

// oscdump's lines without their time tags.
std::vector<std::string> osc_lines(const std::filesystem::path& file) {
    std::vector<std::string> out;
    for (const auto& line : file_lines(file)) {
        const auto space = line.find(' ');
        out.push_back(space == std::string::npos ? line : line.substr(space + 1));
    }
    return out;
}

TEST_F(Peers, OscdumpReadsSendOscSendOscDestAndALibrary) {
    if (!nv::test::have_program("oscdump")) NV_SKIP_WITHOUT_PEER() << "oscdump (liblo-tools) is not installed";
    nv::test::TempDir dir;
    const auto out = dir.path() / "osc.txt";
    nv::test::Process dump({"oscdump", "-L", "9201"}, out.string());
    // oscdump binds in its own time: probe until it answers.
    ASSERT_TRUE(nv::test::eventually(
        [&] {
            run("sendOSCDest('127.0.0.1', 9201, '/ready')");
            return !file_lines(out).empty();
        },
        5s));
    std::this_thread::sleep_for(100ms);
    const std::size_t before = file_lines(out).size();

    // sendOSC goes to the configured output while the OSC service runs.
    (void)network.commands.send(msg::cmd::StartOscListener{"127.0.0.1", 9202});
    (void)network.commands.send(msg::cmd::SetOscTarget{"127.0.0.1", 9201});
    run("sendOSC('/mix', 1, 2.5, 'x', true, false, oscBool(true), oscBool(false))");
    run("sendOSCDest('127.0.0.1', 9201, '/one', 1.0, 1)");
    run("resolume.setTarget('127.0.0.1', 9201) resolume.triggerClip(2, 5) resolume.layerOpacity(1, 1)");
    run("doduza.setTarget('127.0.0.1', 9201) doduza.blackout(0)");
    const std::vector<std::string> expected = {
        "/mix ifsiiTF 1 2.500000 \"x\" 1 0 #T #F",        "/one fi 1.000000 1",
        "/composition/layers/2/clips/5/connect i 0",      "/composition/layers/2/clips/5/connect i 1",
        "/composition/layers/1/video/opacity f 1.000000", "/casting/output-groups/0/blackout T #T",
    };
    ASSERT_TRUE(nv::test::eventually([&] { return osc_lines(out).size() >= before + expected.size(); }, 5s));
    auto lines = osc_lines(out);
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(before));
    EXPECT_EQ(lines, expected);
}

// Sending needs no listener: with another program on the OSC listen port a cue's sendOSC still
// reaches the configured output and the console stays quiet; where a send cannot happen, the
// console says why.
TEST_F(Peers, SendOscGoesOutWhileAnotherProgramHoldsTheListenPort) {
    const showctl::test::Udp desk("127.0.0.1", 8000);
    const showctl::test::Udp peer("127.0.0.1", 9203);
    ASSERT_TRUE(desk.bound() && peer.bound());
    auto& shared = *network.shared;
    (void)network.commands.send(msg::cmd::StartOscListener{"127.0.0.1", 8000});
    (void)network.commands.send(msg::cmd::SetOscTarget{"127.0.0.1", 9203});
    ASSERT_TRUE(nv::test::eventually(
        [&] {
            return !shared.faults.cause(net::Service::OscListener).empty() && net::osc_output_block(shared).empty();
        },
        5s));
    EXPECT_EQ(shared.faults.cause(net::Service::OscListener)
                  .rfind("could not bind OSC listener to 127.0.0.1:8000 (Address already in use); OSC input is off", 0),
              0u);
    run("sendOSC('/show/beta', 1)");
    EXPECT_EQ(peer.receive(2s), net::encode_osc({"/show/beta", {std::int32_t{1}}}));
    EXPECT_EQ(shared.faults.cause(net::Service::OscOutput), "");
    for (const auto& line : f.console.all()) EXPECT_EQ(line.find("sendOSC"), std::string::npos) << line;

    const auto said = [&](const std::string& text) {
        return nv::test::eventually(
            [&] {
                for (const auto& line : f.console.all())
                    if (line.ends_with(": sendOSC: " + text)) return true;
                return false;
            },
            2s);
    };
    (void)network.commands.send(msg::cmd::SetOscTarget{"desk.local", 9203});
    ASSERT_TRUE(nv::test::eventually([&] { return !net::osc_output_block(shared).empty(); }, 5s));
    run("sendOSC('/show/beta', 2)");
    EXPECT_TRUE(
        said("OSC output cannot send: the OSC send address \"desk.local\" is not an IP address (invalid "
             "socket address syntax)"))
        << testing::PrintToString(f.console.all());
    (void)network.commands.send(msg::cmd::StopOscListener{});
    ASSERT_TRUE(nv::test::eventually([&] { return !shared.osc_output_on.load(); }, 5s));
    run("sendOSC('/show/beta', 3)");
    EXPECT_TRUE(said("OSC is off (Settings, OSC: Enable OSC), so nothing is sent"))
        << testing::PrintToString(f.console.all());
    EXPECT_FALSE(peer.receive(100ms));
}

TEST_F(Peers, APythonSocketReadsSendUdpByteForByte) {
    nv::test::TempDir dir;
    const auto out = dir.path() / "udp.txt";
    const char* source = std::getenv("NV_SOURCE_DIR");
    const std::string peer = std::string(source ? source : ".") + "/tests/scripting/net/udp_peer.py";
    nv::test::Process python({"/usr/bin/python3", peer, "6", "127.0.0.1:9301", "[::1]:9302"}, out.string());
    ASSERT_TRUE(nv::test::eventually([&] { return !file_lines(out).empty(); }, 5s)) << "the peer did not start";
    run("sendUDP(' 127.0.0.1 ', 9301, 'ab\\0\\255')");
    run("sendUDP('127.0.0.1', 9301, {})");
    run("sendUDP('127.0.0.1', 9301, {1, 2, 255.0})");
    run("sendUDP('127.0.0.1', 9301, string.rep('z', 65507))");
    // The peer prints its two sockets' datagrams as they come: the IPv6 ones go after the rest.
    ASSERT_TRUE(nv::test::eventually([&] { return file_lines(out).size() == 5; }, 5s));
    run("sendUDP('::1', 9302, {})");
    run("sendUDP(' 0:0::1 ', 9302, 'v6')");
    EXPECT_TRUE(python.wait(5s));
    EXPECT_EQ(file_lines(out),
              (std::vector<std::string>{
                  "ready", "127.0.0.1:9301 4 616200ff", "127.0.0.1:9301 0 ", "127.0.0.1:9301 3 0102ff",
                  "127.0.0.1:9301 65507 7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a", "[::1]:9302 0 ", "[::1]:9302 2 7636"}));
}

TEST_F(Peers, TsharkReadsSendArtnetAsOneSlotFromZero) {
    ASSERT_EQ(nv::test::add_veth("nvapi", "10.77.9.1/24"), "");
    Capture tshark("nvapi", "udp dst port 6454", 2,
                   "-e ip.dst -e artnet.header.opcode -e artnet.output.universe -e artnet.output.length -e udp.payload",
                   6);
    (void)network.commands.send(msg::cmd::SetArtnetBindAddress{"10.77.9.1"});
    run("sendArtnet(0, 1, 255)");
    ASSERT_TRUE(tshark.wait_for_lines(1, 3s));
    run("sendArtnet(0, 512, 9)");
    const auto lines = tshark.lines();
    ASSERT_EQ(lines.size(), 2u);
    const std::string header = "10.77.9.255|0x5000|0|512|4172742d4e6574000050000e000000000200";
    std::string data(1024, '0');
    EXPECT_EQ(lines[1], header + data) << "512 sends an all-zero universe";
    data.replace(2, 2, "ff");  // slot 1 is the second slot
    EXPECT_EQ(lines[0], header + data);
}

TEST_F(Peers, TsharkReadsTheSacnFunctions) {
    // The ACN dissector is heuristic and off by default. Universes are resent every second, so
    // the capture runs for a while and the packets are picked out by universe and content.
    Capture tshark("lo", "udp dst port 5568", 40,
                   "--enable-heuristic acn -o acn.dmx_enable:TRUE -e ip.dst -e acn.dmx.options -e acn.dmx.universe "
                   "-e udp.payload",
                   4);
    run("setSACNDestination(2, '127.0.0.1') sendSACN(2, 3, 9) sendSACNFrame(3, {4, 5}, 2)");
    ASSERT_TRUE(tshark.wait_for_lines(2, 3s));
    run("sendSACN(1, 1, 255)");
    // The next change must not be folded into this packet by the pacing: wait until it is out.
    ASSERT_TRUE(tshark.wait_for_line([](const std::string& line) { return line.starts_with("239.255.0.1|0|1|"); }, 3s));
    run("sendSACN(1, 2, 7)");
    // The stop must not overtake the kept-channel packet: wait for that packet itself, since a
    // resend of the earlier frames can make up any line count first.
    ASSERT_TRUE(tshark.wait_for_line(
        [](const std::string& line) {
            const auto bar = line.rfind('|');
            return line.starts_with("239.255.0.1|0|1|") && bar != std::string::npos &&
                   line.size() >= bar + 1 + 2 * 129 && line.compare(bar + 1 + 2 * 126, 6, "ff0700") == 0;
        },
        3s));
    run("stopSACN(1)");
    // Each packet as "<destination>|<options>|<universe>|<slots 1-3 in hex>".
    std::vector<std::string> packets;
    for (const auto& line : tshark.lines()) {
        const auto bar = line.rfind('|');
        ASSERT_NE(bar, std::string::npos) << line;
        const std::string payload = line.substr(bar + 1);
        ASSERT_GE(payload.size(), 2u * 129) << line;
        packets.push_back(line.substr(0, bar + 1) + payload.substr(2 * 126, 6));
    }
    auto count = [&](const std::string& p) { return std::count(packets.begin(), packets.end(), p); };
    EXPECT_GE(count("127.0.0.1|0|2|000009"), 1) << "unicast";
    EXPECT_GE(count("239.255.0.1|0|1|ff0000"), 1) << "multicast group";
    EXPECT_GE(count("239.255.0.3|0|3|000405"), 1) << "a frame from channel 2";
    EXPECT_GE(count("239.255.0.1|0|1|ff0700"), 1) << "the first channel kept";
    EXPECT_EQ(count("239.255.0.1|64|1|ff0700"), 3) << "terminated three times";
    const auto first_stop = std::find(packets.begin(), packets.end(), "239.255.0.1|64|1|ff0700");
    EXPECT_EQ(std::count_if(first_stop, packets.end(),
                            [](const std::string& p) {
                                return p.find("|1|") != std::string::npos && p.find("|0|") != std::string::npos;
                            }),
              0)
        << "nothing more of universe 1 after the stop";
}

}  // namespace
}  // namespace nv::scripting::test
