// The control pad's datagram on the wire: captured on lo by tshark and decoded by an independent
// MessagePack reader (python3-msgpack).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/shell/pad_command.h"
#include "net/network_thread.h"
#include "settings/state_file.h"
#include "testsupport/eventually.h"
#include "testsupport/netns.h"
#include "testsupport/tshark.h"

namespace nv::shell {
namespace {

using namespace std::chrono_literals;

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string output_of(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
        ::pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

TEST(PadCommandOnTheWire, HotCueThreeReachesTheLocalSenderAsElevenBytes) {
    const std::string out = "/tmp/nv_pad_capture_" + std::to_string(::getpid()) + ".txt";
    const std::string err = out + ".err";
    // Port 7000 is decoded as raw data so tshark prints the payload as it is.
    std::thread capture([&] {
        (void)test::run_command(
            "tshark -l -n -i lo -f 'udp port 7000' -c 1 -a duration:10 -d udp.port==7000,data "
            "-T fields -E separator='|' -e ip.dst -e udp.dstport -e data.data > " +
            out + " 2> " + err);
    });
    ASSERT_TRUE(
        test::eventually([&] { return read_file(err).find(nv::test::kTsharkCapturing) != std::string::npos; }, 5s));
    std::this_thread::sleep_for(300ms);

    deck::SharedDeckState decks;
    decks.deck_records[0].pair.set_sender(settings::kLocalSource);
    decks.deck_records[0].pair.set_player(2);
    auto network = net::start_network_thread({});
    send_pad_command(decks, network.commands, "hotcue", 1, 3);
    capture.join();

    const std::string line = read_file(out);
    std::remove(out.c_str());
    std::remove(err.c_str());
    const auto bar1 = line.find('|'), bar2 = line.find('|', bar1 + 1);
    ASSERT_NE(bar2, std::string::npos) << line;
    EXPECT_EQ(line.substr(0, bar1), "127.0.0.1");
    EXPECT_EQ(line.substr(bar1 + 1, bar2 - bar1 - 1), "7000");
    std::string hex = line.substr(bar2 + 1);
    while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
    hex.erase(std::remove(hex.begin(), hex.end(), ':'), hex.end());
    EXPECT_EQ(hex,
              "0493a6686f74637565"
              "0302");
    EXPECT_EQ(output_of("/usr/bin/python3 -c 'import msgpack,sys; b=bytes.fromhex(sys.argv[1]); "
                        "print(len(b), b[0], msgpack.unpackb(b[1:]))' " +
                        hex),
              "11 4 ['hotcue', 3, 2]");
    (void)network.commands.send(msg::cmd::StopAllTasks{});
    network.thread->join();
}

}  // namespace
}  // namespace nv::shell
