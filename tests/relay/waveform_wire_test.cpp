// Waveform announce datagrams, the upload header and what each upload status leads to.
#include "relay/waveform_wire.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "core/log.h"
#include "relay/waveform_tasks.h"
#include "yrp_wire/records_data_packet.h"

namespace nv::relay {
namespace {

std::shared_ptr<const async::WaveformUpload> waveform(const std::string& title, std::size_t size, double pps = 100) {
    auto w = std::make_shared<async::WaveformUpload>();
    w->name = core::md5_hex(title);
    w->md5 = core::md5(title);
    w->data = std::make_shared<const std::vector<std::uint8_t>>(size, std::uint8_t{7});
    w->sha256 = core::sha256(std::span(*w->data));
    w->content_id = core::to_hex(std::span(w->sha256).first(8));
    w->pixels_per_second = pps;
    return w;
}

TEST(RelayWaveformWire, UploadHeaderLayout) {
    auto w = waveform("Track", 0x010203);
    const auto h = upload_header(*w);
    EXPECT_EQ(std::vector<std::uint8_t>(h.begin(), h.begin() + 5), (std::vector<std::uint8_t>{'R', 'W', 'F', '1', 1}));
    EXPECT_TRUE(std::equal(w->md5.begin(), w->md5.end(), h.begin() + 5));
    EXPECT_TRUE(std::equal(w->sha256.begin(), w->sha256.end(), h.begin() + 21));
    EXPECT_EQ(std::vector<std::uint8_t>(h.begin() + 53, h.end()), (std::vector<std::uint8_t>{0x03, 0x02, 0x01, 0x00}));
}

TEST(RelayWaveformWire, AnnounceListsConfirmedDecksAndDuplicatesUploadOnce) {
    auto a = waveform("A", 10), b = waveform("B", 20);
    std::vector<async::DeckWaveformEntry> decks(6);
    decks[0].upload = a;
    decks[2].upload = b;
    decks[4].upload = waveform("A", 10);  // the same title on a higher deck: a separate record
    const auto distinct = distinct_waveforms(decks);
    ASSERT_EQ(distinct.size(), 2u);
    EXPECT_EQ(distinct[0], a);  // the lower deck's record
    EXPECT_EQ(distinct[1], b);

    std::set<std::pair<std::string, std::string>> confirmed{{a->name, a->content_id}};
    auto is_confirmed = [&](const std::string& m, const std::string& r) { return confirmed.contains({m, r}); };
    const auto entries = announce_entries(decks, is_confirmed);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].deck, 1);
    EXPECT_EQ(entries[1].deck, 5);
    EXPECT_EQ(describe_announce(entries),
              fmt::format("1:{}@{}, 5:{}@{}", a->name, a->content_id, a->name, a->content_id));

    auto nan = entries;
    nan[0].px_per_s = std::nan("");
    EXPECT_TRUE(same_announce(entries, entries));
    EXPECT_FALSE(same_announce(nan, nan));
    EXPECT_FALSE(same_announce(entries, {}));
}

TEST(RelayWaveformWire, AnnounceFrameBytes) {
    std::vector<WaveformAnnounceEntry> entries{{2, std::string(32, 'a'), std::string(16, 'b'), 300, 0.5}};
    auto frame = build_waveforms_frame(entries);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ((*frame)[0], 0x02);
    EXPECT_EQ((*frame)[1], 0x03);
    auto packet = yrp_wire::YrpDataPacket::deserialize(std::span(*frame).subspan(2));
    ASSERT_TRUE(packet.has_value());
    EXPECT_EQ(packet->type, "waveforms");
    std::vector<std::uint8_t> expected{0x81, 0xA5, 'd', 'e',  'c',  'k', 's', 0x91, 0x85, 0xA4, 'd',
                                       'e',  'c',  'k', 0x02, 0xA3, 'm', 'd', '5',  0xD9, 32};
    expected.insert(expected.end(), 32, 'a');
    for (std::uint8_t c : std::vector<std::uint8_t>{0xA3, 'r', 'e', 'v', 0xB0}) expected.push_back(c);
    expected.insert(expected.end(), 16, 'b');
    for (std::uint8_t c :
         std::vector<std::uint8_t>{0xA4, 's', 'i', 'z', 'e',  0xCD, 0x01, 0x2C, 0xA8, 'p', 'x', '_', 'p',
                                   'e',  'r', '_', 's', 0xCB, 0x3F, 0xE0, 0,    0,    0,   0,   0,   0})
        expected.push_back(c);
    EXPECT_EQ(packet->data, expected);

    auto empty = build_waveforms_frame({});
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(yrp_wire::YrpDataPacket::deserialize(std::span(*empty).subspan(2))->data,
              (std::vector<std::uint8_t>{0x81, 0xA5, 'd', 'e', 'c', 'k', 's', 0x90}));
}

TEST(RelayWaveformWire, StatusReactionsAndLines) {
    auto w = waveform("Song", 1234);
    struct Case {
        std::uint8_t status;
        UploadReaction reaction;
        log::Level level;
        std::string line;
    };
    const Case cases[] = {
        {0, UploadReaction::Done, log::Level::Info,
         "Ambrel 1.2.3.4:443: uploaded waveform " + w->name + " rev " + w->content_id + " (1234 B)"},
        {1, UploadReaction::Done, log::Level::Debug, "Ambrel 1.2.3.4:443: already has waveform " + w->name},
        {17, UploadReaction::GiveUp, log::Level::Warn, "is too large to upload (1234 B)"},
        {18, UploadReaction::Pause, log::Level::Warn,
         "the room's daily upload quota is used up; trying again in 10 min"},
        {19, UploadReaction::GiveUp, log::Level::Error, "the server called the waveform upload malformed (a bug)"},
        {20, UploadReaction::BackOff, log::Level::Warn,
         "server storage error for waveform " + w->name + "; retrying in 4s"},
        {2, UploadReaction::GiveUp, log::Level::Warn, "unknown waveform upload status 0x02"},
        {0xAB, UploadReaction::GiveUp, log::Level::Warn, "unknown waveform upload status 0xab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.status));
        log::ScopedCapture capture;
        bool damaged = false;
        EXPECT_EQ(upload_status_reaction(c.status, "1.2.3.4:443", *w, damaged, std::chrono::seconds(4)), c.reaction);
        // DEBUG lines stay below the default filter.
        if (c.level == log::Level::Debug)
            EXPECT_TRUE(capture.events().empty());
        else
            EXPECT_TRUE(capture.contains(c.level, c.line));
    }
    log::ScopedCapture capture;
    bool damaged = false;
    EXPECT_EQ(upload_status_reaction(16, "a", *w, damaged, {}), UploadReaction::SendAgain);
    EXPECT_TRUE(capture.contains(log::Level::Warn, "arrived damaged; sending it again"));
    EXPECT_EQ(upload_status_reaction(16, "a", *w, damaged, {}), UploadReaction::GiveUp);
    EXPECT_TRUE(capture.contains(log::Level::Warn, "arrived damaged twice; giving up on it"));
}

TEST(RelayWaveformWire, NextMidnightFallsBetweenHalfAMinuteAndAMinuteAndAHalfPastUtcMidnight) {
    using namespace std::chrono;
    const sys_days day = year{2026} / December / 18;
    for (system_clock::time_point at : {day + 0s, day + 12h + 0s, day + 23h + 59min + 59s}) {
        for (int i = 0; i < 50; ++i) {
            const auto next = next_utc_midnight(at);
            EXPECT_GE(next, day + days(1) + 30s);
            EXPECT_LE(next, day + days(1) + 90s);
        }
    }
}

}  // namespace
}  // namespace nv::relay
