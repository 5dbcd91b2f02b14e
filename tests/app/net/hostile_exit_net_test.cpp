// The whole program under a stream of malformed datagrams on every port it listens on, then a quit
// signal. In the sanitizer build any memory or undefined-behaviour report ends the program with a
// failure code, so the exit code alone tells a clean run.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/program_harness.h"
#include "settings/settings.h"
#include "testsupport/peer_skip.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nv::test::Program;
using nv::test::program_path;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kYrpPort = 3650;
constexpr std::uint16_t kOscPort = 8000;
constexpr std::uint16_t kArtnetPort = 6454;
constexpr std::uint16_t kSacnPort = 5568;
constexpr std::uint16_t kTcnetDataPort = 60002;
constexpr std::uint16_t kTcnetListenerPort = 65100;

// Local UDP ports bound in this network namespace (the program's, as the test binds none yet).
std::set<std::uint16_t> bound_udp_ports() {
    std::set<std::uint16_t> ports;
    std::ifstream in("/proc/self/net/udp");
    std::string line;
    std::getline(in, line);  // column names
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local;
        fields >> slot >> local;
        if (const auto colon = local.find(':'); colon != std::string::npos)
            ports.insert(static_cast<std::uint16_t>(std::stoul(local.substr(colon + 1), nullptr, 16)));
    }
    return ports;
}

// Datagrams shaped like each protocol's packets, then cut short, padded, overfilled or scrambled:
// the decoders must refuse them without reading past the end or trusting a length field.
class BadDatagrams {
public:
    explicit BadDatagrams(unsigned seed) : rng_(seed) {}

    Bytes random(std::size_t max_size) {
        Bytes b(pick(0, max_size));
        for (auto& x : b) x = static_cast<std::uint8_t>(rng_());
        return b;
    }

    // A kind byte and a MessagePack body with random keys, lengths and values.
    Bytes yrp() {
        Bytes b{static_cast<std::uint8_t>(pick(0, 6))};
        static constexpr std::array<std::string_view, 12> keys = {
            "Deck", "Position", "Title", "Artist", "Hash", "Total", "Order", "Data", "Type", "Markers", "Ord", "BPM"};
        const auto entries = pick(0, 20);
        b.push_back(chance(10) ? 0xDF : static_cast<std::uint8_t>(0x80 | (entries & 0x0F)));  // map32 or fixmap
        if (b.back() == 0xDF) append_be32(b, static_cast<std::uint32_t>(rng_()));
        for (std::size_t i = 0; i < entries; ++i) {
            const auto key = keys[pick(0, keys.size() - 1)];
            b.push_back(static_cast<std::uint8_t>(0xA0 | key.size()));
            b.insert(b.end(), key.begin(), key.end());
            // A one-byte value or header, a str32 with a lying length, a bin8 with its data, an
            // array32 of a huge count, a float64 or uint64, or a long text.
            switch (pick(0, 5)) {
                case 0:
                    b.push_back(static_cast<std::uint8_t>(rng_()));
                    break;
                case 1:
                    b.push_back(0xDB);
                    append_be32(b, static_cast<std::uint32_t>(chance(2) ? rng_() : pick(0, 300'000)));
                    break;
                case 2: {
                    const auto n = pick(0, 255);
                    b.push_back(0xC4);
                    b.push_back(static_cast<std::uint8_t>(n));
                    append_random(b, n);
                    break;
                }
                case 3:
                    b.push_back(0xDD);
                    append_be32(b, static_cast<std::uint32_t>(rng_()));
                    break;
                case 4:
                    b.push_back(chance(2) ? 0xCB : 0xCF);
                    append_random(b, 8);
                    break;
                default: {
                    const auto n = pick(0, 4000);
                    b.push_back(0xDA);
                    b.push_back(static_cast<std::uint8_t>(n >> 8));
                    b.push_back(static_cast<std::uint8_t>(n));
                    b.insert(b.end(), n, static_cast<std::uint8_t>('a' + pick(0, 25)));
                    break;
                }
            }
        }
        return cut(std::move(b));
    }

    // An address (real or not), a type tag string and arguments that may not match it.
    Bytes osc() {
        static constexpr std::array<std::string_view, 9> addresses = {"/deck/select",
                                                                      "/deck/select_b",
                                                                      "/deck/record_cue",
                                                                      "/deck/add_to_setlist",
                                                                      "/deck/",
                                                                      "/",
                                                                      "#bundle",
                                                                      "/deck/record_cue/extra",
                                                                      ""};
        Bytes b;
        append_padded(b, addresses[pick(0, addresses.size() - 1)]);
        if (b.size() == 8 && std::string_view(reinterpret_cast<const char*>(b.data()), 7) == "#bundle") {
            append_random(b, 8);                                                           // time tag
            append_be32(b, static_cast<std::uint32_t>(chance(2) ? rng_() : pick(0, 64)));  // element size
        }
        std::string tags = ",";
        static constexpr std::string_view kinds = "ifsbhdTFNI[]x";
        for (auto n = pick(0, 8); n > 0; --n) tags += kinds[pick(0, kinds.size() - 1)];
        append_padded(b, tags);
        append_random(b, pick(0, 64));
        return cut(std::move(b));
    }

    Bytes artnet() {
        Bytes b{'A', 'r', 't', '-', 'N', 'e', 't', 0};
        static constexpr std::array<std::uint16_t, 5> opcodes = {0x5000, 0x2000, 0x2100, 0x9700, 0x5100};
        const auto op = chance(8) ? static_cast<std::uint16_t>(rng_()) : opcodes[pick(0, opcodes.size() - 1)];
        b.push_back(static_cast<std::uint8_t>(op));
        b.push_back(static_cast<std::uint8_t>(op >> 8));
        b.push_back(0);
        b.push_back(chance(4) ? static_cast<std::uint8_t>(rng_()) : 14);  // protocol version
        append_random(b, 4);                                              // sequence, physical, universe
        const auto length = chance(2) ? pick(0, 0xFFFF) : pick(0, 512);
        b.push_back(static_cast<std::uint8_t>(length >> 8));
        b.push_back(static_cast<std::uint8_t>(length));
        append_random(b, pick(0, 530));
        return cut(std::move(b));
    }

    // The E1.31 root, framing and DMP layers with random flags, lengths, vectors and counts.
    Bytes sacn() {
        Bytes b{0x00, 0x10, 0x00, 0x00, 'A', 'S', 'C', '-', 'E', '1', '.', '1', '7', 0, 0, 0};
        for (int layer = 0; layer < 3; ++layer) {
            const auto length =
                chance(3) ? static_cast<std::uint16_t>(rng_()) : static_cast<std::uint16_t>(pick(0, 640));
            b.push_back(static_cast<std::uint8_t>(0x70 | ((length >> 8) & 0x0F)));
            b.push_back(static_cast<std::uint8_t>(length));
            append_random(b, chance(2) ? 4 : 1);  // vector (or a cut one)
            append_random(b, pick(0, layer == 1 ? 80 : 12));
        }
        append_random(b, pick(0, 520));
        return cut(std::move(b));
    }

    Bytes tcnet() {
        Bytes b;
        append_random(b, 4);  // node id and version
        b.insert(b.end(), {'T', 'C', 'N'});
        static constexpr std::array<std::uint8_t, 6> types = {2, 5, 20, 30, 200, 254};
        b.push_back(chance(8) ? static_cast<std::uint8_t>(rng_()) : types[pick(0, types.size() - 1)]);
        append_random(b, pick(0, 600));
        return cut(std::move(b));
    }

    std::size_t pick(std::size_t lo, std::size_t hi) {
        return std::uniform_int_distribution<std::size_t>(lo, hi)(rng_);
    }
    bool chance(unsigned one_in) { return rng_() % one_in == 0; }

private:
    // Truncated anywhere, or left whole, or grown to an oversized datagram.
    Bytes cut(Bytes b) {
        if (chance(3) && !b.empty()) b.resize(pick(0, b.size() - 1));
        if (chance(100)) append_random(b, pick(8'000, 65'000 - b.size()));
        return b;
    }
    void append_random(Bytes& b, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(rng_()));
    }
    void append_be32(Bytes& b, std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(v >> shift));
    }
    void append_padded(Bytes& b, std::string_view s) {
        b.insert(b.end(), s.begin(), s.end());
        do b.push_back(0);
        while (b.size() % 4 != 0);
    }

    std::mt19937 rng_;
};

TEST(HostileInput, ThirtyThousandBadDatagramsOnEveryPortThenAQuitSignalExitCleanly) {
    if (!fs::exists(program_path())) NV_SKIP_WITHOUT_PEER() << "the program is built only with the UI";
    const auto seed = static_cast<unsigned>(std::time(nullptr));
    SCOPED_TRACE("seed " + std::to_string(seed));
    nv::test::TempDir dir;
    Program p(dir.path());
    fs::create_directories(p.config());
    auto s = nv::settings::initial_settings();
    s.osc_enabled = true;
    s.artnet_enabled = true;
    s.artnet_control_enabled = true;
    s.sacn_control_enabled = true;
    s.tcnet_enabled = true;
    s.tcnet_bind_address = "127.0.0.1";
    ASSERT_TRUE(s.serialize(p.config() / "settings.json").has_value());
    p.start();
    // A failed assertion must not leave the program running.
    const std::unique_ptr<Program, void (*)(Program*)> reap(&p, [](Program* q) {
        if (::waitpid(q->pid, nullptr, WNOHANG) == 0) {
            ::kill(q->pid, SIGKILL);
            ::waitpid(q->pid, nullptr, 0);
        }
    });
    ASSERT_TRUE(p.wait_log("Main window shown", 60s)) << p.stderr_text();

    const std::set<std::uint16_t> expected = {kYrpPort,  kOscPort,       kArtnetPort,
                                              kSacnPort, kTcnetDataPort, kTcnetListenerPort};
    std::set<std::uint16_t> ports;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!std::ranges::includes(ports = bound_udp_ports(), expected) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(std::ranges::includes(ports, expected)) << "bound: " << ::testing::PrintToString(ports) << "\n"
                                                        << nv::test::read_file(p.log_file());

    const int sock = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(sock, 0);
    const auto send_to = [&](std::uint16_t port, const Bytes& b) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::sendto(sock, b.data(), b.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    };
    const std::vector<std::uint16_t> all_ports(ports.begin(), ports.end());
    BadDatagrams bad(seed);
    constexpr int kDatagrams = 30'000;
    constexpr int kBurst = 100;  // paced so the receive buffers take most of them
    for (int i = 0; i < kDatagrams; ++i) {
        switch (i % 6) {
            case 0:
                send_to(kYrpPort, bad.yrp());
                break;
            case 1:
                send_to(kOscPort, bad.osc());
                break;
            case 2:
                send_to(kArtnetPort, bad.artnet());
                break;
            case 3:
                send_to(kSacnPort, bad.sacn());
                break;
            case 4:
                send_to(bad.chance(2) ? kTcnetDataPort : kTcnetListenerPort, bad.tcnet());
                break;
            default:
                send_to(all_ports[bad.pick(0, all_ports.size() - 1)], bad.random(1'500));
                break;
        }
        if (i % kBurst == kBurst - 1) std::this_thread::sleep_for(15ms);
    }
    ::close(sock);

    ASSERT_EQ(::waitpid(p.pid, nullptr, WNOHANG), 0) << "the program ended under the datagrams\n" << p.stderr_text();
    ::kill(p.pid, SIGTERM);
    EXPECT_EQ(p.wait_exit(60s), 0) << p.stderr_text();
    EXPECT_TRUE(p.wait_log("Exit saves finished; shutting down", 1s));
    const auto err = p.stderr_text();
    for (const char* report : {"Sanitizer", "runtime error", "panic"})
        EXPECT_EQ(err.find(report), std::string::npos) << err;
}

}  // namespace
