// GCC 12 misreads the coroutine frame's sized delete (a false positive).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// tshark reads a room path's traffic: the client Initial (version, SNI, ALPN, transport
// parameters, padding to 1200 bytes) and, decrypted with the session's key log, the probes every
// 50 ms and the close with code 0 and reason "bye".
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "relay/paths.h"
#include "relay_env.h"
#include "testsupport/tshark.h"

namespace nv::relay {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string run_output(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

TEST(RelayCapture, TsharkDecodesTheInitialProbesAndClose) {
    test::RelayEnv env;
    ASSERT_EQ(env.setup({"10.77.0.1 12345678.relay.test"}, {"10.77.0.1"}), "");
    const std::string dir = env.dir.path().string();
    const std::string pcap = dir + "/relay.pcapng", keylog = dir + "/keys.log";
    ::setenv("SSLKEYLOGFILE", keylog.c_str(), 1);

    // tshark captures lo in the test's own namespace; it is ended by its process id.
    ASSERT_EQ(test::run_command("tshark -q -i lo -f 'udp port 443' -w " + pcap + " >" + dir +
                                "/tshark.out 2>&1 & echo $! > " + dir + "/tshark.pid"),
              0);
    const auto ready_by = Clock::now() + 10s;
    while (Clock::now() < ready_by &&
           run_output("grep -cF '" + std::string(test::kTsharkCapturing) + "' " + dir + "/tshark.out 2>/dev/null")
                   .rfind("1", 0) != 0)
        std::this_thread::sleep_for(50ms);

    {
        test::TestRelay relay(env.node("10.77.0.1"));
        asio::io_context io;
        std::stop_source stop;
        RelayPaths paths;
        paths.relay_domain = test::kRelayDomain;
        paths.room_host = test::kRoomHost;
        bool done = false;
        asio::co_spawn(io, ambrel_room_path(paths, stop.get_token(), real_path_deps()),
                       [&](std::exception_ptr) { done = true; });
        const auto connected_by = Clock::now() + 10s;
        while (paths.table->size() == 0 && Clock::now() < connected_by) io.run_one_for(10ms);
        ASSERT_EQ(paths.table->size(), 1u);
        const auto probe_until = Clock::now() + 600ms;
        while (Clock::now() < probe_until) io.run_one_for(10ms);
        stop.request_stop();
        const auto stopped_by = Clock::now() + 5s;
        while (!done && Clock::now() < stopped_by) io.run_one_for(10ms);
        ASSERT_TRUE(done);
        // The close leaves at once; give the capture a moment.
        std::this_thread::sleep_for(300ms);
    }
    test::run_command("kill -INT $(cat " + dir + "/tshark.pid); sleep 1");
    ::unsetenv("SSLKEYLOGFILE");

    // The client Initial (the first packet to port 443).
    const auto initial = split_lines(run_output(
        "tshark -r " + pcap +
        " -Y 'udp.dstport == 443 && quic.long.packet_type == 0 && tls.handshake.type == 1' -T fields -E separator='|' "
        "-e quic.version -e tls.handshake.extensions_server_name -e tls.handshake.extensions_alpn_str "
        "-e tls.quic.parameter.max_idle_timeout -e tls.quic.parameter.initial_max_data "
        "-e tls.quic.parameter.initial_max_stream_data_bidi_local -e tls.quic.parameter.initial_max_streams_bidi "
        "-e tls.quic.parameter.initial_max_streams_uni -e tls.quic.parameter.max_datagram_frame_size -e udp.length "
        "2>/dev/null"));
    ASSERT_FALSE(initial.empty()) << run_output("tshark -r " + pcap + " 2>&1 | head -20");
    EXPECT_EQ(initial[0],
              "0x00000001|12345678.relay.test|nembra-quic/1.0|30000|4611686018427387903|1250000|100|100|"
              "65535|1208")
        << initial[0];

    // Every datagram the client sends during the handshake is at least 1200 bytes of UDP payload.
    const auto client_long =
        split_lines(run_output("tshark -r " + pcap +
                               " -Y 'udp.dstport == 443 && quic.long.packet_type == 0' -T fields -e udp.length "
                               "2>/dev/null"));
    ASSERT_FALSE(client_long.empty());
    for (const auto& len : client_long) EXPECT_GE(std::stoi(len), 1208) << "UDP length includes its 8-byte header";

    // Decrypted: 9-byte datagram frames about every 50 ms, and the close. GnuTLS reads
    // SSLKEYLOGFILE once per process, so after an earlier TLS test in this process there are no keys.
    if (std::ifstream(keylog).peek() == std::ifstream::traits_type::eof())
        GTEST_SKIP() << "no session keys: run this test in a process of its own (ctest does)";
    const std::string keyed = "tshark -r " + pcap + " -o tls.keylog_file:" + keylog;
    const auto probes = split_lines(run_output(
        keyed + " -Y 'udp.dstport == 443 && quic.dg.length == 9' -T fields -e frame.time_relative 2>/dev/null"));
    ASSERT_GE(probes.size(), 8u) << "probes decrypted";
    const double span = std::stod(probes.back()) - std::stod(probes.front());
    EXPECT_NEAR(span / static_cast<double>(probes.size() - 1), 0.05, 0.015);
    const auto close =
        split_lines(run_output(keyed + " -Y 'udp.dstport == 443 && quic.cc.reason_phrase' -T fields "
                                       "-e quic.cc.error_code.app -e quic.cc.reason_phrase 2>/dev/null"));
    ASSERT_FALSE(close.empty());
    EXPECT_EQ(close.back(), "0\tbye");
}

}  // namespace
}  // namespace nv::relay
