#include "yrp/listener_core.h"

#include <gtest/gtest.h>

#include <map>

#include "core/log.h"
#include "core/msgpack_writer.h"
#include "packets.h"
#include "yrp_wire/records_state.h"

namespace nv::yrp {
namespace {

using test::Bytes;
using Time = std::chrono::steady_clock::time_point;
namespace ev = msg::yrp_event;
using namespace std::chrono_literals;

constexpr std::uint32_t kListen = 0xC0A80114;  // 192.168.1.20/24
const ListenFilter kFilter{kListen, 0xFFFFFF00};
const SenderAddress kInside{0xC0A8011E, 4000};   // 192.168.1.30
const SenderAddress kOutside{0xC0A80207, 4000};  // 192.168.2.7
const Time t0 = Time{} + std::chrono::hours(1);

Bytes chat(std::string text) { return test::data_datagram("chat", {}, 0, 0, 0, test::text_bytes(text)); }

std::vector<msg::YrpEventKind> kinds(const DatagramOutcome& o) {
    std::vector<msg::YrpEventKind> out;
    for (const auto& e : o.events) out.push_back(e.kind);
    return out;
}

TEST(ListenerCore, SubnetFilterLetsOnlyChatInFromOutside) {
    ListenerCore core(MulticastMode::Broadcast, kFilter);
    auto time = core.handle(test::with_kind(1, test::time_record(1, std::nullopt)), kOutside, t0);
    EXPECT_TRUE(time.events.empty());
    EXPECT_FALSE(time.forward);
    auto c = core.handle(chat("hi"), kOutside, t0);
    ASSERT_EQ(c.events.size(), 1u) << "chat, and no SourceSeen";
    EXPECT_EQ(c.events[0].source_id, kOutside.ip);
    EXPECT_EQ(c.events[0].kind, msg::YrpEventKind(ev::Chat{test::text_bytes("hi")}));
    EXPECT_FALSE(c.forward) << "only what passes the filter is forwarded";

    ListenerCore open(MulticastMode::Off, ListenFilter{});
    EXPECT_EQ(open.handle(chat("x"), kOutside, t0).events.size(), 2u) << "no listen IP: every sender is inside";
}

TEST(ListenerCore, SeenSendersAreAnnouncedOnceAndNeverForOwnAddresses) {
    ListenerCore core(MulticastMode::Off, kFilter);
    core.set_own_addresses({kListen});
    const auto first = core.handle(Bytes{9}, kInside, t0);
    EXPECT_EQ(kinds(first), std::vector<msg::YrpEventKind>{ev::SourceSeen{"192.168.1.30"}});
    EXPECT_EQ(first.events[0].source_id, 0xC0A8011Eu);
    // Another port of the same host is the same source.
    EXPECT_TRUE(core.handle(Bytes{9}, SenderAddress{kInside.ip, 4001}, t0).events.empty());
    EXPECT_TRUE(core.handle(Bytes{9}, SenderAddress{kListen, 4000}, t0).events.empty());

    ListenerCore many(MulticastMode::Off, ListenFilter{});
    std::size_t seen = 0;
    for (std::uint32_t i = 0; i < 1000; ++i)
        seen += many.handle(Bytes{9}, SenderAddress{0x0A000000 + i, 1}, t0).events.size();
    EXPECT_EQ(seen, ListenerCore::kMaxSeenSenders);
}

// Out of line: inlined into a table, g++ 12 warns of a bound the copy never crosses.
[[gnu::noinline]] Bytes time_datagram(std::optional<std::uint8_t> ord) {
    return test::with_kind(1, test::time_record(1, ord));
}

// The group hears only what this listener read as a record of its kind, from a sender inside the
// subnet that is neither loopback nor this host; and only in Broadcast mode.
TEST(ListenerCore, BroadcastForwardsOnlyRecognisedDatagramsFromOtherHosts) {
    const Bytes time = time_datagram(std::nullopt);
    const Bytes stale = time_datagram(3);  // behind the ord of the one before
    const Bytes request{3, 6};
    struct Case {
        const char* what;
        Bytes datagram;
        SenderAddress from;
        bool forward;
    };
    const Case cases[] = {
        {"a time record", time, kInside, true},
        {"a waveform request", request, kInside, true},
        {"chat", chat("hi"), kInside, true},
        {"a transfer chunk", test::data_datagram("beatgrid", test::hash_of("00112233445566778899aabbccddeeff"), 10, 0, 1,
                                                 Bytes(10, 1)),
         kInside, true},
        {"a time record older than the last, still a record", stale, SenderAddress{kInside.ip, 9}, true},
        {"an unknown kind byte", Bytes{9}, kInside, false},
        {"no bytes", Bytes{}, kInside, false},
        {"a request without its player", Bytes{3}, kInside, false},
        {"a time kind with no record", Bytes{1, 0xC1, 0xC1}, kInside, false},
        {"a record of an unknown data type", test::data_datagram("other", {}, 4, 0, 1, Bytes(4, 1)), kInside, false},
        {"this host's own address", time, SenderAddress{kListen, 1}, false},
        {"loopback", time, SenderAddress{0x7F000001, 1}, false},
        {"outside the subnet", chat("x"), kOutside, false},
    };
    ListenerCore core(MulticastMode::Broadcast, kFilter);
    core.set_own_addresses({kListen});
    (void)core.handle(time_datagram(9), SenderAddress{kInside.ip, 9}, t0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(core.handle(c.datagram, c.from, t0).forward, c.forward);
    }
    for (auto mode : {MulticastMode::Off, MulticastMode::Listen}) {
        ListenerCore other(mode, ListenFilter{});
        EXPECT_FALSE(other.handle(time, kInside, t0).forward);
    }
}

std::vector<std::string> titles(const std::vector<msg::YrpEvent>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(std::get<ev::Metadata>(e.kind).title);
    return out;
}

std::string title_of(std::span<const std::uint8_t> datagram) {
    auto p = yrp_wire::YrpMetadataPacket::deserialize(datagram.subspan(1));
    return p ? p->title : "(not a metadata record)";
}

// A Broadcast-mode listener fed metadata: what it hands on to processing and what it re-sends to
// the group, at once or when the tick takes what is due.
struct Coalesced {
    ListenerCore core{MulticastMode::Broadcast, ListenFilter{}};
    std::vector<msg::YrpEvent> events;
    std::vector<std::string> forwarded;

    void offer(std::uint8_t player, const std::string& title, const SenderAddress& from, Time at) {
        const Bytes datagram = test::metadata_datagram(player, title);
        auto o = core.handle(datagram, from, at);
        for (auto& e : o.events)
            if (std::holds_alternative<ev::Metadata>(e.kind)) events.push_back(std::move(e));
        if (o.forward) forwarded.push_back(title_of(datagram));
    }
    void tick(Time at) {
        core.take_due(at, events, [&](std::span<const std::uint8_t> d) { forwarded.push_back(title_of(d)); });
    }
    void clear() {
        events.clear();
        forwarded.clear();
    }
};

// A title flood reaches processing, and the group, as each player's first title and then its latest
// once an interval: every player apart, nothing lost at the end, a track loaded after a quiet while
// at once. A loopback sender's titles are thinned alike and never re-sent.
TEST(ListenerCore, MetadataIsHandedOnAndForwardedOncePerIntervalPerPlayer) {
    Coalesced c;
    const SenderAddress other{kInside.ip + 1, 4000};
    const auto step = std::chrono::microseconds(10);
    for (int i = 0; i < 5000; ++i) {  // 50 ms of 100,000 a second, over two players of two senders
        c.offer(static_cast<std::uint8_t>(1 + i % 2), "T" + std::to_string(i), i % 4 < 2 ? kInside : other,
                t0 + i * step);
        c.tick(t0 + i * step);
    }
    const std::vector<std::string> first{"T0", "T1", "T2", "T3"};
    EXPECT_EQ(titles(c.events), first) << "each player's first, at once; the rest wait for their interval";
    EXPECT_EQ(c.forwarded, first);
    c.clear();
    c.tick(t0 + MetadataCoalescing::kInterval + std::chrono::milliseconds(1));
    const std::vector<std::string> latest{"T4996", "T4997", "T4998", "T4999"};
    EXPECT_EQ(titles(c.events), latest) << "each one's latest";
    EXPECT_EQ(c.forwarded, latest) << "the datagram re-sent is the latest one, as it came";
    EXPECT_EQ(c.events[3].source_id, other.ip);
    EXPECT_EQ(c.events[3].received_ns,
              std::chrono::duration_cast<std::chrono::nanoseconds>((t0 + 4999 * step).time_since_epoch()).count());
    c.clear();
    c.tick(t0 + 3 * MetadataCoalescing::kInterval);
    EXPECT_TRUE(c.events.empty() && c.forwarded.empty()) << "a pair gone quiet: handed on once";
    c.offer(1, "Next track", kInside, t0 + 3 * MetadataCoalescing::kInterval);
    EXPECT_EQ(titles(c.events), std::vector<std::string>{"Next track"}) << "after a quiet interval: at once";
    EXPECT_EQ(c.forwarded, std::vector<std::string>{"Next track"});

    // A sender repeating its latest title: one event and one re-send, stamped with the last repeat.
    c.clear();
    const Time repeats = t0 + 3 * MetadataCoalescing::kInterval + step;
    for (int i = 0; i < 1000; ++i) c.offer(1, "Next track, the same", kInside, repeats + i * step);
    c.offer(1, "Next track", kInside, repeats + 1000 * step);  // the one handed on, once more
    for (int i = 1001; i < 1100; ++i) c.offer(1, "Next track", kInside, repeats + i * step);
    c.tick(repeats + MetadataCoalescing::kInterval);
    EXPECT_EQ(titles(c.events), std::vector<std::string>{"Next track"});
    EXPECT_EQ(c.forwarded, std::vector<std::string>{"Next track"});
    EXPECT_EQ(c.events[0].received_ns,
              std::chrono::duration_cast<std::chrono::nanoseconds>((repeats + 1099 * step).time_since_epoch()).count());

    c.clear();
    const SenderAddress loopback{0x7F000001, 4000};
    const Time later = t0 + std::chrono::seconds(10);
    for (const auto& [title, at] : {std::pair{"L1", later}, {"L2", later + step}, {"L3", later + 2 * step}})
        c.offer(1, title, loopback, at);
    c.tick(later + MetadataCoalescing::kInterval);
    EXPECT_EQ(titles(c.events), (std::vector<std::string>{"L1", "L3"}));
    EXPECT_TRUE(c.forwarded.empty()) << "loopback is never re-sent";
}

// More players than the table holds, each changing its title every 10 ms: the table stays bounded
// and no player gets more than one event or re-send an interval; those in the table still get
// their latest through, the rest are refused (logged a few times) until room comes free.
TEST(ListenerCore, MetadataTableIsBoundedUnderAFloodOfPlayers) {
    log::ScopedCapture capture;
    Coalesced c;
    constexpr int kPairs = 1000;  // four senders with 250 players each
    auto pair_of = [](int k) { return std::pair{SenderAddress{0x0A000001u + k / 250u, 4000}, std::uint8_t(k % 250)}; };
    std::map<int, std::vector<Time>> sent;  // per pair: when an event went, and its forward with it
    std::map<int, std::string> last_title;
    auto note = [&](Time at) {
        ASSERT_EQ(titles(c.events), c.forwarded) << "an event and its re-send go together";
        for (const auto& e : c.events) {
            const int k = static_cast<int>((e.source_id - 0x0A000001u) * 250 + std::get<ev::Metadata>(e.kind).player);
            sent[k].push_back(at);
            last_title[k] = std::get<ev::Metadata>(e.kind).title;
        }
        c.clear();
    };
    const auto step = std::chrono::microseconds(10);
    const auto tick = MetadataCoalescing::kInterval / 4;  // as the listener's timer takes them
    constexpr int kDatagrams = 100'000;                  // one second
    Time next_tick = t0 + tick;
    for (int i = 0; i < kDatagrams; ++i) {
        const Time at = t0 + i * step;
        if (at >= next_tick) {
            c.tick(next_tick);
            note(next_tick);
            next_tick += tick;
        }
        const auto [from, player] = pair_of(i % kPairs);
        c.offer(player, "T" + std::to_string(i), from, at);
        note(at);
    }
    const Time end = t0 + kDatagrams * step;
    for (Time at = next_tick; at <= end + 2 * MetadataCoalescing::kInterval; at += tick) {
        c.tick(at);
        note(at);
    }
    std::size_t total = 0;
    for (const auto& [k, times] : sent) {
        total += times.size();
        for (std::size_t j = 1; j < times.size(); ++j)
            ASSERT_GE(times[j] - times[j - 1], MetadataCoalescing::kInterval) << "pair " << k;
    }
    EXPECT_EQ(sent.size(), MetadataCoalescing::kKeys) << "only the players the table holds";
    EXPECT_LE(total, MetadataCoalescing::kKeys * (1s / MetadataCoalescing::kInterval + 3));
    for (int k = 0; k < static_cast<int>(MetadataCoalescing::kKeys); ++k)
        EXPECT_EQ(last_title[k], "T" + std::to_string(kDatagrams - kPairs + k)) << "pair " << k << "'s latest";
    std::size_t lines = 0;
    for (const auto& e : capture.events()) lines += e.message.find("dropped: titles of more than 256 players") != std::string::npos;
    EXPECT_EQ(lines, 1u) << "the refusals are logged, a line an interval of the log's";

    const auto [from, player] = pair_of(kPairs - 1);
    c.offer(player, "Room again", from, end + 3 * MetadataCoalescing::kInterval);
    EXPECT_EQ(c.forwarded, std::vector<std::string>{"Room again"}) << "a quiet table takes a newcomer at once";
}

TEST(ListenerCore, DispatchesEachKind) {
    log::ScopedCapture capture;
    ListenerCore core(MulticastMode::Off, ListenFilter{});
    (void)core.handle(Bytes{9}, kInside, t0);  // the SourceSeen out of the way

    auto request = core.handle(Bytes{3, 5}, kInside, t0);
    EXPECT_EQ(kinds(request), std::vector<msg::YrpEventKind>{ev::WaveformRequest{5}});
    EXPECT_TRUE(core.handle(Bytes{3}, kInside, t0).events.empty());
    EXPECT_TRUE(core.handle(Bytes{}, kInside, t0).events.empty());
    EXPECT_TRUE(core.handle(Bytes{1, 0xC1}, kInside, t0).events.empty()) << "bad time record: silently dropped";
    for (const char* type : {"leader", "timecode"})
        EXPECT_TRUE(core.handle(test::data_datagram(type, {}, 1, 0, 1, {1}), kInside, t0).events.empty());

    auto time = core.handle(test::with_kind(1, test::time_record(2, 7, 12.5)), kInside, t0);
    ASSERT_EQ(time.events.size(), 1u);
    const auto& t = std::get<ev::Time>(time.events[0].kind);
    EXPECT_EQ(t.player, 2);
    EXPECT_EQ(t.position, 12.5);
    EXPECT_EQ(t.ord, std::optional<std::uint8_t>(7));
    EXPECT_TRUE(core.handle(test::with_kind(1, test::time_record(2, 7, 12.5)), kInside, t0).events.empty())
        << "a duplicate within 100 ms";

    core::msgpack::Writer w;
    w.map_header(2);
    w.str("Event");
    w.str("Beat");
    w.str("Deck");
    w.uint(3);
    auto deck_event = core.handle(test::with_kind(4, w.take()), kInside, t0);
    EXPECT_EQ(kinds(deck_event), (std::vector<msg::YrpEventKind>{ev::DeckEvent{3, "Beat", {}}}));
    EXPECT_TRUE(capture.contains(log::Level::Info, "YRP deck event from 192.168.1.30: Beat deck=3 values=[]"));
    EXPECT_TRUE(core.handle(Bytes{4, 0xC1}, kInside, t0).events.empty());
    EXPECT_TRUE(capture.contains(log::Level::Warn, "YRP: bad deck event packet from 192.168.1.30: "));
}

TEST(ListenerCore, DeckEventFloodsLogAFewLinesOfEachKind) {
    log::ScopedCapture capture;
    ListenerCore core(MulticastMode::Off, ListenFilter{});
    core::msgpack::Writer w;
    w.map_header(2);
    w.str("Event");
    w.str("loop_enter");
    w.str("Deck");
    w.uint(3);
    const Bytes event = test::with_kind(4, w.take());
    const Bytes malformed{4, 0xC1};
    (void)core.handle(Bytes{9}, kInside, t0);  // the SourceSeen out of the way
    std::size_t dispatched = 0;
    for (int i = 0; i < 1000; ++i) {
        dispatched += core.handle(event, kInside, t0).events.size();
        (void)core.handle(malformed, kInside, t0);
    }
    EXPECT_EQ(dispatched, 1000u) << "only the lines are held back, never the events";
    const auto count = [&](std::string_view part) {
        std::size_t n = 0;
        for (const auto& e : capture.events()) n += e.message.find(part) != std::string::npos;
        return n;
    };
    EXPECT_EQ(count("YRP deck event from"), 5u);
    EXPECT_EQ(count("bad deck event packet"), 1u);

    (void)core.handle(event, kInside, t0 + std::chrono::seconds(10));
    (void)core.handle(malformed, kInside, t0 + std::chrono::seconds(10));
    EXPECT_TRUE(capture.contains(log::Level::Info, "deck=3 values=[] (995 similar lines suppressed)"));
    EXPECT_TRUE(capture.contains(log::Level::Warn, " (999 similar lines suppressed)"));
}

TEST(ListenerCore, DataTransfersCompleteThroughTheDatagrams) {
    ListenerCore core(MulticastMode::Off, ListenFilter{});
    const yrp_wire::Hash32 h = test::hash_of("0123456789abcdef0123456789abcdef");
    const Bytes payload = test::beatgrid_payload(h, 64, 40);
    auto chunks = test::chunk_datagrams("beatgrid", h, payload, 100);
    ASSERT_GT(chunks.size(), 3u);
    std::reverse(chunks.begin(), chunks.end());
    std::optional<CompletedTransfer> done;
    for (const auto& c : chunks) {
        auto o = core.handle(c, kInside, t0);
        if (o.transfer) done = std::move(o.transfer);
    }
    ASSERT_TRUE(done);
    EXPECT_EQ(done->type, TransferType::Beatgrid);
    EXPECT_EQ(done->payload, payload);
}

}  // namespace
}  // namespace nv::yrp
