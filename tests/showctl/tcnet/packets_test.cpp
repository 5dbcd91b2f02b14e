// Builders checked against expected bytes written out from the packet tables.
#include "showctl/tcnet/packets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "showctl/tcnet/tcnet_decoder.h"

namespace nv::showctl::tcnet {
namespace {

using test::tcnet::ascii;
using test::tcnet::golden;
using test::tcnet::Run;
using Bytes = std::vector<std::uint8_t>;

// 2023-11-14 22:13:20.123456 UTC: 123456 µs = 0x0001E240 within the second.
const auto kWall =
    std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)) + std::chrono::microseconds(123'456);

Run header(std::uint8_t type, std::uint8_t seq) {
    return Run{0, {0x55, 0xFF, 3,   5,   'T', 'C', 'N', type, 'D',  'A',  'D',  'O',
                   'Z',  'A',  '8', '4', seq, 2,   7,   0,    0x40, 0xE2, 0x01, 0x00}};
}

template <std::size_t N>
Bytes bytes(const std::array<std::uint8_t, N>& a) {
    return Bytes(a.begin(), a.end());
}

TcnetSource playing() {
    TcnetSource s;
    s.title = "T";
    s.bpm = 128.0;
    s.position_ms = 61'500;
    s.length_ms = 200'000;
    s.speed = 49'152;
    s.beat_marker = 3;
    s.layer_state = 3;
    return s;
}

struct TcnetPacketsTest : ::testing::Test {
    core::ManualClock clock{kWall};
    TcnetNode node{clock.now(), kDefaultListenerPort, 0};
};

TEST_F(TcnetPacketsTest, OptInMatchesTableAndUptimeWrapsAtTwelveHours) {
    clock.advance(std::chrono::seconds(3725));
    std::array<std::uint8_t, kOptInSize> out{};
    build_opt_in(node, clock, 3, out);
    EXPECT_EQ(bytes(out), golden(68, {header(2, 0),
                                      {24, {3, 0, 0x4C, 0xFE, 0x8D, 0x0E}},
                                      {32, ascii("PIONEER DJ CORP")},
                                      {48, ascii("PRODJLINK BRIDGE")},
                                      {64, {3, 0, 0, 0}}}));

    clock.advance(std::chrono::seconds(43'200));
    build_opt_in(node, clock, 1, out);
    EXPECT_EQ(test::tcnet::opt_in(out).uptime, 3725u);
}

TEST_F(TcnetPacketsTest, StatusListsActiveLayersAndNamesAAndBOnlyWhenActive) {
    TcnetSource empty;
    TcnetSource one = playing();
    TcnetSource paused = playing();
    paused.layer_state = 5;
    TcnetSource titled_no_bpm;  // active through its title, state idle
    titled_no_bpm.title = "X";
    const RoutedSources sources{&one, &empty, &empty, &paused, &empty, &titled_no_bpm, &one};
    std::array<std::uint8_t, kStatusSize> out{};
    build_status(node, clock, 1, sources, out);
    EXPECT_EQ(bytes(out), golden(300, {header(5, 0),
                                       {24, {1, 0, 0x4C, 0xFE}},
                                       {34, {1, 0, 0, 4, 0, 6, 7, 0}},
                                       {42, {3, 0, 0, 5, 0, 0, 3, 0}},
                                       {70, {1, 0, 0, 0, 1, 0, 0, 0}},
                                       {83, {30}},
                                       {120, ascii("PRODJLINK BRIDGE")},
                                       {172, ascii("CDJ-3000")},
                                       {188, ascii("CDJ-3000")},
                                       {204, ascii("CDJ-3000")},
                                       {220, ascii("CDJ-3000")},
                                       {252, ascii("CDJ-3000")},
                                       {268, ascii("CDJ-3000")}}));
}

TEST_F(TcnetPacketsTest, MetricsScalesBpmAndCarriesTheSource) {
    std::array<std::uint8_t, kMetricsSize> out{};
    build_metrics(node, clock, 2, playing(), out);
    EXPECT_EQ(bytes(out), golden(122, {header(200, 0),
                                       {24, {2, 2, 0, 3, 0, 2, 0, 3}},
                                       {32, {0x40, 0x0D, 0x03, 0x00, 0x3C, 0xF0, 0, 0, 0x00, 0xC0, 0, 0}},
                                       {45, {30}},
                                       {57, {3, 0, 0, 0}},
                                       {112, {0x00, 0x32, 0, 0, 0x00, 0x80, 1, 0, 0, 0}}}));
}

TEST(TcnetBpmField, ScalesTruncatesAndClamps) {
    const struct {
        double bpm;
        std::uint32_t field;
    } cases[] = {{128.0, 12'800},  {128.999, 12'899},      {0.0, 0},
                 {-5.0, 0},        {1e12, 4'294'967'295u}, {std::numeric_limits<double>::infinity(), 4'294'967'295u},
                 {std::nan(""), 0}};
    for (const auto& c : cases) EXPECT_EQ(bpm_field(c.bpm), c.field) << c.bpm;
}

TEST_F(TcnetPacketsTest, MetadataCutsTextsTo64CharactersOfUtf32) {
    TcnetSource s;
    s.artist = "x\xF0\x9F\x98\x80\xC3\xA9";  // x, U+1F600, é
    for (int i = 0; i < 70; ++i) s.title += static_cast<char>('a' + i % 26);
    std::vector<test::tcnet::Run> runs{header(200, 0),
                                       {24, {4, 5}},
                                       {29, {0x78, 0, 0, 0, 0x00, 0xF6, 0x01, 0x00, 0xE9, 0, 0, 0}},
                                       {543, {1, 0, 0, 0}}};
    for (int i = 0; i < 64; ++i) runs.push_back({285 + 4 * static_cast<std::size_t>(i), {std::uint8_t('a' + i % 26)}});
    std::array<std::uint8_t, kMetadataSize> out{};
    build_metadata(node, clock, 5, s, out);
    EXPECT_EQ(bytes(out), golden(548, runs));
}

TEST(TcnetUtf32, MalformedUtf8BecomesReplacementCharacters) {
    std::array<std::uint8_t, 256> out{};
    // A lone continuation byte, a truncated 3-byte sequence, an overlong '/' and an encoded surrogate.
    write_utf32_text(
        "a\x80"
        "b\xE2\x82"
        "c\xC0\xAF"
        "d\xED\xA0\x80",
        out);
    EXPECT_EQ(test::tcnet::utf32(out, 0), U"a\uFFFDb\uFFFD\uFFFDc\uFFFD\uFFFDd\uFFFD\uFFFD\uFFFD");
}

TEST_F(TcnetPacketsTest, MixerPlacesEachLevel) {
    std::array<std::uint8_t, kMixerSize> out{};
    build_mixer(node, clock, MixerLevels{255, 127, {10, 20, 30, 255}}, out);
    EXPECT_EQ(bytes(out), golden(270, {header(200, 0),
                                       {24, {150, 0, 0}},
                                       {29, ascii("DJM-BRIDGE")},
                                       {62, {255}},
                                       {99, {127}},
                                       {127, {10}},
                                       {151, {20}},
                                       {175, {30}},
                                       {199, {255}}}));
}

TEST_F(TcnetPacketsTest, TimeCarriesSevenLayersAndAnEmptyEighth) {
    TcnetSource empty;
    TcnetSource one = playing();
    TcnetSource four;
    four.position_ms = 1000;
    four.length_ms = 2000;
    four.beat_marker = 1;
    four.layer_state = 5;
    const RoutedSources sources{&one, &empty, &empty, &four, &empty, &empty, &one};
    std::array<std::uint8_t, kTimeSize> out{};
    build_time(node, clock, sources, out);
    EXPECT_EQ(bytes(out), golden(154, {header(254, 0),
                                       {24, {0x3C, 0xF0, 0, 0}},
                                       {36, {0xE8, 0x03, 0, 0}},
                                       {48, {0x3C, 0xF0, 0, 0}},
                                       {56, {0x40, 0x0D, 0x03, 0x00}},
                                       {68, {0xD0, 0x07, 0, 0}},
                                       {80, {0x40, 0x0D, 0x03, 0x00}},
                                       {88, {3, 0, 0, 1, 0, 0, 3, 0}},
                                       {96, {3, 0, 0, 5, 0, 0, 3, 0}},
                                       {105, {30}}}));
}

TEST_F(TcnetPacketsTest, SequenceIsSharedAndWraps) {
    node.sequence = 254;
    std::array<std::uint8_t, kOptInSize> a{};
    std::array<std::uint8_t, kStatusSize> b{};
    std::array<std::uint8_t, kTimeSize> c{};
    const TcnetSource empty;
    const RoutedSources sources{&empty, &empty, &empty, &empty, &empty, &empty, &empty};
    build_opt_in(node, clock, 1, a);
    build_status(node, clock, 1, sources, b);
    build_time(node, clock, sources, c);
    EXPECT_EQ(a[16], 254);
    EXPECT_EQ(b[16], 255);
    EXPECT_EQ(c[16], 0);
}

TEST(TcnetTimestamp, MicrosecondsWithinTheSecondAndZeroBefore1970) {
    EXPECT_EQ(timestamp_micros(kWall), 123'456u);
    EXPECT_EQ(timestamp_micros(std::chrono::system_clock::time_point{}), 0u);
    EXPECT_EQ(timestamp_micros(std::chrono::system_clock::time_point(std::chrono::seconds(-5))), 0u);
}

TEST(TcnetReader, ClassifiesOnlyWhatTheMasterAccepts) {
    using test::tcnet::application_message;
    using test::tcnet::slave_opt_in;
    using test::tcnet::slave_request;
    auto kind = [](const Bytes& p) { return read_packet(p).index(); };
    constexpr std::size_t kNone = 0, kOptIn = 1, kRequest = 2, kApp = 3;

    EXPECT_EQ(kind(slave_opt_in(65023, 4)), kOptIn);
    EXPECT_EQ(kind(slave_opt_in(65023, 1)), kOptIn);
    EXPECT_EQ(kind(slave_opt_in(65023, 1, "S", 28)), kOptIn);
    EXPECT_EQ(kind(slave_opt_in(65023, 2)), kNone);  // another master
    EXPECT_EQ(kind(slave_opt_in(65023, 8)), kNone);
    EXPECT_EQ(kind(slave_opt_in(65023, 4, "S", 27)), kNone);
    Bytes no_magic = slave_opt_in(65023);
    no_magic[5] = 'X';
    EXPECT_EQ(kind(no_magic), kNone);
    EXPECT_EQ(kind(Bytes{}), kNone);

    EXPECT_EQ(kind(slave_request(2, 3)), kRequest);
    EXPECT_EQ(kind(slave_request(2, 3, 25)), kNone);
    EXPECT_EQ(kind(application_message(5000)), kApp);
    EXPECT_EQ(kind(application_message(0, 42)), kApp);
    EXPECT_EQ(kind(application_message(0, 41)), kNone);
    EXPECT_EQ(kind(application_message(5000, 46, 0x0ABD)), kNone);

    const auto opt_in = std::get<SlaveOptIn>(read_packet(slave_opt_in(65023, 4, "SLAVE001")));
    EXPECT_EQ(opt_in.listener_port, 65023);
    EXPECT_EQ(std::string(opt_in.node_name.data(), 8), "SLAVE001");
    const auto request = std::get<SlaveRequest>(read_packet(slave_request(4, 7)));
    EXPECT_EQ(request.data_type, 4);
    EXPECT_EQ(request.layer, 7);
    EXPECT_EQ(std::get<SlaveApplicationMessage>(read_packet(application_message(5000))).listener_port, 5000);
    EXPECT_EQ(std::get<SlaveApplicationMessage>(read_packet(application_message(5000, 45))).listener_port, 0);
}

}  // namespace
}  // namespace nv::showctl::tcnet
