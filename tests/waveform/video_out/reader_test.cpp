// The reader's stores and log lines, and the shared state's notification rules.
#include "waveform/video_out/reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/log.h"
#include "waveform/video_out/helper_log.h"

using namespace nv::waveform::video_out;
using nv::log::Level;

namespace {

class Stream {
public:
    Stream& json(std::string_view text) { return add(kTagJson, text); }
    Stream& add(std::uint8_t tag, std::string_view payload) {
        (void)write_framed_message(bytes_, tag, std::as_bytes(std::span(payload.data(), payload.size())));
        return *this;
    }
    // Reads everything into `shared`; returns why the reading ended.
    ReadEnd read_into(VideoOutShared& shared, int* listed = nullptr) {
        std::size_t at = 0;
        MessageReader reader([&](std::span<std::byte> out) -> std::expected<std::size_t, std::string> {
            const std::size_t n = std::min(out.size(), bytes_.size() - at);
            std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at), n, out.begin());
            at += n;
            return n;
        });
        return read_helper_output(reader, shared, [&] {
            if (listed) ++*listed;
        });
    }

private:
    std::vector<std::byte> bytes_;
};

const std::string kMode720 =
    R"({"id":"720p50","name":"720p 50","width":1280,"height":720,"fps_num":50,"fps_den":1,"bgra":false,"yuv":true})";
const std::string kDevice = R"({"backend":"aja","id":"1","name":"Io","modes":[)" + kMode720 + "]}";

}  // namespace

TEST(VideoOutReader, HelloOfThisVersionStoresTheBackends) {
    nv::log::ScopedCapture logs;
    VideoOutShared shared;
    int changes = 0;
    shared.set_on_change([&] { ++changes; });
    const auto end =
        Stream()
            .json(R"({"type":"hello","version":3,"backends":[{"name":"aja"},{"name":"decklink","driver":"12.4"}]})")
            .read_into(shared);
    EXPECT_FALSE(end.refused);
    EXPECT_EQ(end.reason, "end of stream");
    EXPECT_TRUE(logs.contains(Level::Info, "video out: aja backend, driver not installed"));
    EXPECT_TRUE(logs.contains(Level::Info, "video out: decklink backend, driver 12.4"));
    EXPECT_FALSE(logs.contains(Level::Error, "video out"));
    EXPECT_EQ(shared.backends.snapshot().size(), 2u);
    EXPECT_EQ(changes, 1);
}

// Whatever follows the Hello (a device list, an output started, errors, even a Hello of the
// right version) is not acted on; what came before it was.
TEST(VideoOutReader, HelloOfAnotherVersionRefusesTheHelperWithOneLine) {
    for (const std::uint32_t version : {2u, 4u, 0u, 4294967295u}) {
        SCOPED_TRACE(version);
        nv::log::ScopedCapture logs;
        VideoOutShared shared;
        int changes = 0, listed = 0;
        shared.set_on_change([&] { ++changes; });
        Stream s;
        s.json(R"({"type":"error","message":"before"})");
        s.json(R"({"type":"hello","version":)" + std::to_string(version) + R"(,"backends":[{"name":"aja"}]})");
        s.json(R"({"type":"devices","devices":[)" + kDevice + "]}");
        s.json(R"({"type":"started","bgra":false,"mode":)" + kMode720 + "}");
        s.json(R"({"type":"tick","late":false,"dropped":false})");
        for (int i = 0; i < 3; ++i) s.json(R"({"type":"error","message":"after )" + std::to_string(i) + R"("})");
        s.json(R"({"type":"hello","version":3,"backends":[{"name":"decklink"}]})");
        const auto end = s.read_into(shared, &listed);

        const std::string reason = "the output helper speaks protocol version " + std::to_string(version) + ", not 3";
        EXPECT_TRUE(end.refused);
        EXPECT_EQ(end.reason, reason);
        std::vector<std::string> errors;
        for (const auto& e : logs.events())
            if (e.level == Level::Error) errors.push_back(e.message);
        EXPECT_EQ(errors, std::vector<std::string>{"video out: " + reason + "; refused"});
        EXPECT_FALSE(logs.contains(Level::Info, "backend"));
        EXPECT_FALSE(logs.contains(Level::Warn, "after"));

        EXPECT_EQ(shared.status.snapshot(), VideoOutStatus(status::NotPlaying{"before"}));
        EXPECT_EQ(changes, 1);
        EXPECT_TRUE(shared.backends.snapshot().empty());
        EXPECT_TRUE(shared.snapshot().empty());
        EXPECT_EQ(listed, 0);
        EXPECT_FALSE(shared.playing.snapshot());
        EXPECT_FALSE(shared.ticks.try_recv());
    }
}

TEST(VideoOutReader, TicksBeyondEightSlotsAreDropped) {
    VideoOutShared shared;
    Stream s;
    for (int i = 0; i < 9; ++i) s.json(R"({"type":"tick","late":false,"dropped":false})");
    s.read_into(shared);
    EXPECT_EQ(shared.ticks.size(), 8u);
}

TEST(VideoOutReader, StoppedAfterStartedKeepsTheStatusButClearsPlaying) {
    nv::log::ScopedCapture logs;
    VideoOutShared shared;
    Stream().json(R"({"type":"started","bgra":true,"mode":)" + kMode720 + "}").read_into(shared);
    ASSERT_TRUE(shared.playing.snapshot());
    EXPECT_TRUE(shared.playing.snapshot()->bgra);
    EXPECT_TRUE(logs.contains(Level::Info, "video out: playing out 720p 50 (BGRA)"));
    Stream().json(R"({"type":"stopped"})").read_into(shared);
    EXPECT_FALSE(shared.playing.snapshot());
    EXPECT_TRUE(std::holds_alternative<status::Playing>(shared.status.snapshot()));
}

TEST(VideoOutReader, ASecondDeviceListReplacesTheFirst) {
    VideoOutShared shared;
    int listed = 0;
    Stream().json(R"({"type":"devices","devices":[)" + kDevice + "," + kDevice + "]}").read_into(shared, &listed);
    EXPECT_EQ(shared.snapshot().size(), 2u);
    Stream().json(R"({"type":"devices","devices":[]})").read_into(shared, &listed);
    EXPECT_TRUE(shared.snapshot().empty());
    EXPECT_EQ(listed, 2);
}

TEST(VideoOutReader, UnreadableMessagesAreSkippedFramingFaultsEndTheReading) {
    nv::log::ScopedCapture logs;
    VideoOutShared shared;
    EXPECT_EQ(Stream()
                  .json(R"({"type":"error","message":"one"})")
                  .json(R"({"type":"wobble"})")
                  .json(R"({"type":"error","message":"two"})")
                  .add(kTagFrame, std::string(23, '\0'))
                  .json(R"({"type":"error","message":"three"})")
                  .read_into(shared)
                  .reason,
              "unknown message tag 2");
    EXPECT_TRUE(logs.contains(Level::Warn, "video out helper said something unreadable: unknown variant `wobble`"));
    EXPECT_EQ(shared.status.snapshot(), VideoOutStatus(status::NotPlaying{"two"}));
    EXPECT_TRUE(logs.contains(Level::Warn, "video out: two"));

    VideoOutShared other;
    EXPECT_EQ(Stream().add(7, "x").json(R"({"type":"stopped"})").read_into(other).reason, "unknown message tag 7");
    EXPECT_EQ(Stream().add(kTagFrame, std::string(24, '\x09')).read_into(other).reason, "unknown pixel format");
}

TEST(VideoOutSharedState, SameStatusNotifiesOnceAndEveryModeFieldCounts) {
    VideoOutShared shared;
    int changes = 0;
    shared.set_on_change([&] { ++changes; });
    EXPECT_EQ(shared.status.snapshot(), VideoOutStatus(status::Off{}));
    EXPECT_TRUE(shared.snapshot().empty());
    EXPECT_FALSE(shared.playing.snapshot());
    shared.set_status(status::Starting{});
    shared.set_status(status::Starting{});
    EXPECT_EQ(changes, 1);
    Mode mode{"m", "m", 1920, 1080, 30000, 1001, false, false};
    shared.set_status(status::Playing{mode});
    mode.fps_den = 1000;
    shared.set_status(status::Playing{mode});
    shared.set_status(status::Playing{mode});
    EXPECT_EQ(changes, 3);
}

TEST(VideoOutHelperLog, LinesAreEscapedCutAndNeverStopTheLogger) {
    std::vector<std::string> lines;
    HelperLogLines log([&](const std::string& line) { lines.push_back(line); });
    log.feed("one\r\ntw");
    log.feed("o\nbad \xff\xfe bytes\x1b[31m\n");
    log.feed(std::string(5000, 'y') + "\n");
    log.feed("caf\xC3\xA9 \xE2\x99");
    log.finish();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "one");
    EXPECT_EQ(lines[1], "two");
    EXPECT_EQ(lines[2], "bad \\xff\\xfe bytes\\x1b[31m");
    EXPECT_EQ(lines[3], std::string(kMaxHelperLine, 'y') + "\u2026(+" + std::to_string(5000 - kMaxHelperLine) + " bytes)");
    EXPECT_EQ(lines[4], "caf\xC3\xA9 \\xe2\\x99");
}
