// The helper protocol's bytes: framing limits, frame checks, the JSON of both directions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "waveform/video_out/framing.h"
#include "waveform/video_out/from_helper.h"
#include "waveform/video_out/to_helper.h"

using namespace nv::waveform::video_out;

namespace {

std::vector<std::byte> bytes(std::string_view s) {
    auto b = std::as_bytes(std::span(s.data(), s.size()));
    return {b.begin(), b.end()};
}

MessageReader reader_over(const std::vector<std::byte>& data) {
    auto at = std::make_shared<std::size_t>(0);
    return MessageReader([&data, at](std::span<std::byte> out) -> std::expected<std::size_t, std::string> {
        const std::size_t n = std::min(out.size(), data.size() - *at);
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(*at), n, out.begin());
        *at += n;
        return n;
    });
}

std::vector<std::byte> frame_payload(std::uint32_t w, std::uint32_t h, std::uint32_t format, std::size_t pixels) {
    auto header = encode_frame_header({w, h, format, 1.5});
    std::vector<std::byte> p(header.begin(), header.end());
    p.resize(p.size() + pixels);
    return p;
}

}  // namespace

TEST(VideoOutFraming, LimitIsInclusiveOnBothSides) {
    std::vector<std::byte> big(kMaxPayload);
    std::vector<std::byte> buffer;
    ASSERT_TRUE(
        write_framed_message(buffer, kTagJson, std::span(big).first(kMaxPayload - 10), std::span(big).first(10)));
    EXPECT_EQ(buffer.size(), 5u + kMaxPayload);
    EXPECT_EQ(std::to_integer<int>(buffer[0]), 1);
    EXPECT_EQ(std::to_integer<int>(buffer[4]), static_cast<int>(kMaxPayload >> 24));

    auto reader = reader_over(buffer);
    auto message = reader.next();
    ASSERT_TRUE(message) << message.error();
    EXPECT_EQ(message->payload.size(), kMaxPayload);

    big.push_back(std::byte{0});
    std::vector<std::byte> refused = {std::byte{9}};
    auto too_big = write_framed_message(refused, kTagJson, big);
    ASSERT_FALSE(too_big);
    EXPECT_EQ(too_big.error(), "message too big");
    EXPECT_EQ(refused.size(), 1u);  // nothing appended

    std::vector<std::byte> head = {std::byte{1}, std::byte{0x01}, std::byte{0x44}, std::byte{0xFA}, std::byte{0x01}};
    auto over = reader_over(head).next();
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), "message of 33178625 bytes");
}

TEST(VideoOutFraming, MessagesFollowEachOtherWithoutSeparators) {
    std::vector<std::byte> buffer;
    ASSERT_TRUE(write_framed_message(buffer, kTagJson, bytes("{}")));
    ASSERT_TRUE(write_framed_message(buffer, kTagFrame, bytes("ab"), bytes("c")));
    const std::vector<std::byte> expected = {std::byte{1},   std::byte{2},   std::byte{0},   std::byte{0},
                                             std::byte{0},   std::byte{'{'}, std::byte{'}'}, std::byte{2},
                                             std::byte{3},   std::byte{0},   std::byte{0},   std::byte{0},
                                             std::byte{'a'}, std::byte{'b'}, std::byte{'c'}};
    EXPECT_EQ(buffer, expected);
    auto reader = reader_over(buffer);
    EXPECT_EQ(reader.next()->tag, 1);
    EXPECT_EQ(reader.next()->payload.size(), 3u);
    EXPECT_EQ(reader.next().error(), "end of stream");
}

TEST(VideoOutFraming, FrameChecksInOrder) {
    struct Case {
        std::vector<std::byte> payload;
        std::string error;  // empty: valid
    } cases[] = {
        {std::vector<std::byte>(23), "unknown message tag 2"},
        {frame_payload(2, 2, 3, 16), "unknown pixel format"},
        {frame_payload(2, 2, 0, 15), "frame size doesn't match its header"},
        {frame_payload(2, 2, 2, 17), "frame size doesn't match its header"},
        {frame_payload(2, 2, 0, 16), ""},
        {frame_payload(2, 2, 2, 16), ""},
        {frame_payload(1920, 1080, 1, 1920 * 1080 * 2), ""},
        {frame_payload(0xFFFFFFFF, 0xFFFFFFFF, 0, 8), "frame size doesn't match its header"},
    };
    for (const auto& c : cases) {
        auto r = validate_frame(c.payload);
        EXPECT_EQ(r ? std::string() : r.error(), c.error) << c.payload.size();
    }
    EXPECT_EQ(frame_payload(1920, 1080, 1, 1920 * 1080 * 2).size(), 4'147'224u);
    const auto header = encode_frame_header({1920, 1080, 2, 0.5});
    EXPECT_EQ(validate_frame(frame_payload(1920, 1080, 2, 1920 * 1080 * 4))->time, 1.5);
    EXPECT_EQ(std::to_integer<int>(header[23]), 0x3F);  // 0.5 as a little-endian double
}

TEST(VideoOutToHelper, CompactJsonWithTypeFirst) {
    EXPECT_EQ(encode_to_helper(to_helper::ListDevices{}), R"({"type":"list_devices"})");
    EXPECT_EQ(encode_to_helper(to_helper::Stop{}), R"({"type":"stop"})");
    EXPECT_EQ(encode_to_helper(to_helper::Start{"decklink", "card \"1\"", "1080p60", true, false, true}),
              R"({"type":"start","backend":"decklink","device":"card \"1\"","mode":"1080p60","timecode":true,)"
              R"("key":false,"captions":true})");
    EXPECT_EQ(encode_to_helper(to_helper::Caption{{"Title", "Art\nist"}}),
              R"({"type":"caption","lines":["Title","Art\nist"]})");
    // Captions come from peers: broken UTF-8 is replaced, never thrown.
    EXPECT_EQ(encode_to_helper(to_helper::Caption{{"a\xff"
                                                   "b"}}),
              "{\"type\":\"caption\",\"lines\":[\"a\xEF\xBF\xBD"
              "b\"]}");
    EXPECT_EQ(encode_to_helper(to_helper::Caption{}), R"({"type":"caption","lines":[]})");
}

namespace {
const std::string kMode =
    R"({"id":"1080p60","name":"1080p 60","width":1920,"height":1080,"fps_num":60,"fps_den":1,"bgra":true,"yuv":false})";
}

TEST(VideoOutFromHelper, ReadsEveryShape) {
    auto stopped = decode_from_helper(R"({"type":"stopped"})");
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(std::holds_alternative<from_helper::Stopped>(*stopped));

    auto hello = decode_from_helper(R"({"backends":[],"version":3,"type":"hello","extra":1})");
    ASSERT_TRUE(hello) << hello.error();
    EXPECT_EQ(std::get<from_helper::Hello>(*hello).version, 3u);
    EXPECT_TRUE(std::get<from_helper::Hello>(*hello).backends.empty());

    auto backends = decode_from_helper(
        R"({"type":"hello","version":3,"backends":[{"name":"aja"},{"name":"bluefish","driver":null},{"name":"decklink","driver":"14.2"}]})");
    ASSERT_TRUE(backends) << backends.error();
    const auto& list = std::get<from_helper::Hello>(*backends).backends;
    EXPECT_EQ(list, (std::vector<BackendInfo>{{"aja", {}}, {"bluefish", {}}, {"decklink", "14.2"}}));

    auto devices = decode_from_helper(R"({"type":"devices","devices":[{"backend":"decklink","id":"0","name":"Duo",)"
                                      R"("modes":[)" +
                                      kMode + R"(]}]})");
    ASSERT_TRUE(devices) << devices.error();
    const auto& d = std::get<from_helper::Devices>(*devices).devices.at(0);
    EXPECT_FALSE(d.keying);
    EXPECT_EQ(d.modes.at(0), (Mode{"1080p60", "1080p 60", 1920, 1080, 60, 1, true, false}));

    auto started = decode_from_helper(R"({"type":"started","bgra":true,"mode":)" + kMode + "}");
    ASSERT_TRUE(started) << started.error();
    EXPECT_TRUE(std::get<from_helper::Started>(*started).bgra);

    auto tick = decode_from_helper(R"({"type":"tick","late":false,"dropped":true})");
    ASSERT_TRUE(tick);
    EXPECT_TRUE(std::get<from_helper::Tick>(*tick).dropped);

    auto error = decode_from_helper(R"({"type":"error","message":"no signal"})");
    ASSERT_TRUE(error);
    EXPECT_EQ(std::get<from_helper::Error>(*error).message, "no signal");
}

TEST(VideoOutFromHelper, RefusesWhatIsNotOneOfTheShapes) {
    std::string mode_without_yuv = kMode;
    mode_without_yuv.erase(mode_without_yuv.find(R"(,"yuv":false)"), 12);
    // A message of more values than the reader takes (each costs it about a hundred bytes).
    std::string many_values = R"({"type":"devices","devices":[0)";
    for (int i = 0; i < 100'000; ++i) many_values += ",0";
    many_values += "]}";
    struct Case {
        std::string payload;
        bool readable;
        std::string error_part;
    } cases[] = {
        {R"({"type":"stopped"}  )"
         "\n",
         true, ""},
        {"{\"type\":\"stopped\"}\t\r\n", true, ""},
        {R"({"type":"stopped"} x)", false, ""},
        {R"({"type":"stopped"}{})", false, ""},
        {R"({"type":"stopped"})" + std::string(1, '\0'), false, ""},
        {R"({"type":"shutdown"})", false, "unknown variant `shutdown`"},
        {R"({"version":3,"backends":[]})", false, "missing field `type`"},
        {R"({"type":"hello","backends":[]})", false, "missing field `version`"},
        {R"({"type":"hello","version":4294967296,"backends":[]})", false, ""},
        {R"({"type":"hello","version":-1,"backends":[]})", false, ""},
        {R"({"type":"started","bgra":true,"mode":)" + mode_without_yuv + "}", false, "missing field `yuv`"},
        {R"({"type":"tick","late":false})", false, "missing field `dropped`"},
        {R"({"type":"devices","devices":[{"backend":"a","id":"b","name":"c","modes":[],"keying":"yes"}]})", false, ""},
        {R"(["type","stopped"])", false, ""},
        {"{\"type\":\"error\",\"message\":\"\xff\"}", false, ""},
        {many_values, false, "more than 100000 values at line 1 column "},
    };
    for (const auto& c : cases) {
        auto r = decode_from_helper(c.payload);
        EXPECT_EQ(r.has_value(), c.readable) << c.payload.substr(0, 80);
        if (!r && !c.error_part.empty()) {
            EXPECT_NE(r.error().find(c.error_part), std::string::npos) << r.error();
        }
    }
}
