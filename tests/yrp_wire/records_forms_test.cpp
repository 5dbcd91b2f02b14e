// Accepted forms (map by name or position, array, bin) and the exact refusals of each record.
#include <gtest/gtest.h>

#include "yrp_wire/record_cases.h"
#include "yrp_wire/records_beatgrid.h"
#include "yrp_wire/records_common.h"
#include "yrp_wire/records_cues.h"
#include "yrp_wire/records_data_packet.h"
#include "yrp_wire/records_deck_event.h"
#include "yrp_wire/records_file_ref.h"
#include "yrp_wire/records_payloads.h"
#include "yrp_wire/records_state.h"

using namespace nv::yrp_wire;
using namespace nv::test;

namespace {

const std::string kKey = "0123456789ABCDEF0123456789abcdef";

Hash32 key_hash() { return hash_from_key(kKey); }
Bin key_bin(std::size_t n = 32) { return Bin(std::vector<std::uint8_t>(kKey.begin(), kKey.begin() + static_cast<long>(std::min<std::size_t>(n, 32)))); }
A int_array(std::size_t n, int value) { return A(std::vector<V>(n, V(value))); }

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    for (auto p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
    return s;
}

// The deck-event rules are shared by the network and the events-ring record; only the name differs.
template <typename P>
void deck_event_cases(const std::string& name) {
    auto e = [&](const std::string& text) { return err(replace_all(text, "{R}", name)); };
    run_cases<P>(
        {
            {"named map", M{{"Event", "Beat"}, {"Deck", 2}}, P{"Beat", 2, {}}},
            {"two-element array", A{"Beat", 2}, P{"Beat", 2, {}}},
            {"three-element array", A{"Beat", 2, A{1, 2.5}}, P{"Beat", 2, {1.0, 2.5}}},
            {"nil values", M{{"Event", "loop_exit"}, {"Deck", 1}, {"Values", Nil{}}}, P{"loop_exit", 1, {}}},
            {"bin values", M{{"Event", "Beat"}, {"Deck", 2}, {"Values", Bin{0x01, 0xff}}}, P{"Beat", 2, {1.0, 255.0}}},
            {"any number", M{{"Event", "x"}, {"Deck", 0}, {"Values", A{1, 2.5, -3, F32{0.5f}, std::uint64_t{1} << 40}}},
             P{"x", 0, {1.0, 2.5, -3.0, 0.5, 1099511627776.0}}},
            {"positions as keys", M{{0, "Beat"}, {1, 2}, {2, A{7}}}, P{"Beat", 2, {7.0}}},
            {"unknown keys skipped", M{{"Extra", M{{"a", A{1}}}}, {"Event", "Beat"}, {3, "x"}, {"Deck", 2}}, P{"Beat", 2, {}}},
            {"event as bin text", M{{Bin{'D', 'e', 'c', 'k'}, 1}, {"Event", Bin{'B', 'e', 'a', 't'}}}, P{"Beat", 1, {}}},
            {"one element", A{"Beat"}, e("invalid length 1, expected struct {R} with 3 elements")},
            {"no element", A{}, e("invalid length 0, expected struct {R} with 3 elements")},
            {"four elements", A{"Beat", 2, A{}, 1}, e("array had incorrect length, expected 3")},
            {"duplicate", M{{"Deck", 2}, {"Event", "Beat"}, {"Deck", 3}}, e("duplicate field `Deck`")},
            {"duplicate by position", M{{"Deck", 2}, {1, 3}}, e("duplicate field `Deck`")},
            {"missing event", M{{"Deck", 2}}, e("missing field `Event`")},
            {"missing deck", M{{"Event", "Beat"}}, e("missing field `Deck`")},
            {"deck 256", M{{"Event", "Beat"}, {"Deck", 256}}, e("invalid value: integer `256`, expected u8")},
            {"deck -1", M{{"Event", "Beat"}, {"Deck", -1}}, e("invalid value: integer `-1`, expected u8")},
            {"deck float", M{{"Event", "Beat"}, {"Deck", 2.0}}, e("invalid type: floating point `2.0`, expected u8")},
            {"deck nil", M{{"Event", "Beat"}, {"Deck", Nil{}}}, e("invalid type: unit value, expected u8")},
            {"boolean key", M{{true, 1}}, e("invalid type: boolean `true`, expected field identifier")},
            {"scalar", 5, e("invalid type: integer `5`, expected struct {R}")},
            {"bin record", Bin{1, 2}, e("invalid type: integer `1`, expected a string")},
            {"values map", M{{"Event", "Beat"}, {"Deck", 2}, {"Values", M{}}}, e("invalid type: map, expected a sequence")},
            {"values number", M{{"Event", "Beat"}, {"Deck", 2}, {"Values", 1}}, e("invalid type: integer `1`, expected a sequence")},
            {"values text element", M{{"Event", "Beat"}, {"Deck", 2}, {"Values", A{"x"}}}, e("wrong msgpack marker FixStr(1)")},
            {"event bad utf8 bin", A{Bin{0xff}, 1}, e("invalid value: byte array, expected a string")},
        },
        [](std::span<const std::uint8_t> b) { return P::deserialize(b); });
}

}  // namespace

TEST(RecordForms, DeckEvents) {
    deck_event_cases<YrpDeckEventPacket>("YrpDeckEventPacket");
    deck_event_cases<DeckEventPacket>("DeckEventPacket");
}

TEST(RecordForms, ControlPacket) {
    using P = YrpControlPacket;
    run_cases<P>(
        {
            {"crossfader only", M{{"Crossfader", 0.5}}, P{0, 0, 0, 0, 0, 0, 0.5, 0, ""}},
            {"seven elements", A{0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7}, P{0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0, ""}},
            {"nine elements", A{1, 2, 3, 4, 5, 6, 7, 1, "Live"}, P{1, 2, 3, 4, 5, 6, 7, 1, "Live"}},
            {"bin of 8", Bin{1, 2, 3, 4, 5, 6, 7, 1}, P{1, 2, 3, 4, 5, 6, 7, 1, ""}},
            {"positions", M{{6, 0.25}, {7, 1}, {8, "x"}}, P{0, 0, 0, 0, 0, 0, 0.25, 1, "x"}},
            {"serato as integer", M{{"Crossfader", 0.5}, {"SeratoActive", 1}}, P{0, 0, 0, 0, 0, 0, 0.5, 1, ""}},
            {"missing crossfader", M{{"UpfaderA", 1.0}}, err("missing field `Crossfader`")},
            {"three elements", A{0.1, 0.2, 0.3}, err("invalid length 6, expected struct YrpControlPacket with 9 elements")},
            {"ten elements", A{1, 2, 3, 4, 5, 6, 7, 1, "x", 0}, err("array had incorrect length, expected 9")},
            {"bin of 9", Bin{1, 2, 3, 4, 5, 6, 7, 1, 9}, err("invalid type: integer `9`, expected a string")},
            {"serato boolean", M{{"Crossfader", 0.5}, {"SeratoActive", true}}, err("invalid type: boolean `true`, expected u8")},
            {"scalar", Nil{}, err("invalid type: unit value, expected struct YrpControlPacket")},
        },
        [](auto b) { return P::deserialize(b); });
}

TEST(RecordForms, TimePacket) {
    using P = YrpTimePacket;
    auto map = [](std::vector<std::pair<V, V>> extra) {
        M m{{"Position", 1.5}, {"Position2", 2.5}, {"Pitch", 0.0}, {"NormalizedPosition", 0.5}, {"BPM", 128},
            {"Length", 300.0}, {"EQLow", 0.25}, {"EQMid", F32{0.5f}}, {"EQHigh", 1}, {"Deck", 2}, {"Beat", 3}};
        for (auto& kv : extra) m.entries.push_back(kv);
        return m;
    };
    const P base{1.5, 2.5, 0.0, 0.5, 128.0, 300.0, 0.25f, 0.5f, 1.0f, 2, 3, std::nullopt};
    P with_ord = base;
    with_ord.ord = 7;
    run_cases<P>(
        {
            {"no ord", map({}), base},
            {"ord nil", map({{"Ord", Nil{}}}), base},
            {"ord 7", map({{"Ord", 7}}), with_ord},
            {"eleven elements", A{1.5, 2.5, 0.0, 0.5, 128, 300.0, 0.25, 0.5, 1, 2, 3}, base},
            {"twelve elements", A{1.5, 2.5, 0.0, 0.5, 128, 300.0, 0.25, 0.5, 1, 2, 3, 7}, with_ord},
            {"ten elements", A{1.5, 2.5, 0.0, 0.5, 128, 300.0, 0.25, 0.5, 1, 2},
             err("invalid length 10, expected struct YrpTimePacket with 12 elements")},
            {"thirteen elements", A{1.5, 2.5, 0.0, 0.5, 128, 300.0, 0.25, 0.5, 1, 2, 3, 7, 0},
             err("array had incorrect length, expected 12")},
            {"first missing reported", M{{"BPM", 1}, {"Deck", 1}}, err("missing field `Position`")},
            {"ord 256", map({{"Ord", 256}}), err("invalid value: integer `256`, expected u8")},
            {"key given twice", map({{"EQLow", 0.5}}), err("duplicate field `EQLow`")},
        },
        [](auto b) { return P::deserialize(b); });
    // Range and type refusals on an otherwise complete record.
    auto bad = A{1.5, 2.5, 0.0, 0.5, 128, 300.0, 0.25, 0.5, 1, 300, 3};
    EXPECT_EQ(P::deserialize(mp_bytes(bad)).error().message, "invalid value: integer `300`, expected u8");
    bad = A{1.5, 2.5, 0.0, 0.5, 128, 300.0, "x", 0.5, 1, 2, 3};
    EXPECT_EQ(P::deserialize(mp_bytes(bad)).error().message, "wrong msgpack marker FixStr(1)");
}

TEST(RecordForms, MetadataPacket) {
    using P = YrpMetadataPacket;
    run_cases<P>(
        {
            {"named map", M{{"Deck", 1}, {"Title", "T"}, {"Artist", "A"}, {"Album", "B"}, {"FilePath", "/p"}},
             P{1, "T", "A", "B", "/p"}},
            {"title as bin", M{{"Deck", 1}, {"Title", Bin{0xc3, 0xa9}}, {"Artist", ""}, {"Album", ""}, {"FilePath", ""}},
             P{1, "\xc3\xa9", "", "", ""}},
            {"array", A{4, "T", "A", "B", "/p"}, P{4, "T", "A", "B", "/p"}},
            {"lower-case deck skipped", M{{"deck", 1}, {"Title", "T"}, {"Artist", "A"}, {"Album", "B"}, {"FilePath", "/p"}},
             err("missing field `Deck`")},
            {"four elements", A{4, "T", "A", "B"}, err("invalid length 4, expected struct YrpMetadataPacket with 5 elements")},
            {"six elements", A{4, "T", "A", "B", "/p", 1}, err("array had incorrect length, expected 5")},
            {"bin", Bin{1, 2, 3, 4, 5}, err("invalid type: integer `2`, expected a string")},
            {"bad utf8 title", A{4, Raw{{0xa2, 0xc3, 0x28}}, "A", "B", "/p"},
             err("string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 0")},
        },
        [](auto b) { return P::deserialize(b); });
}

TEST(RecordForms, DataPacket) {
    using P = YrpDataPacket;
    const P chat{"chat", {}, 1, 0, 0, {9, 9}};
    P wide = chat;
    wide.total = 4294967296ull;
    P keyed{"Waveform", key_hash(), 10, 2, 3, {1}};
    run_cases<P>(
        {
            // The web page's chat envelope: five keys, Hash as bin, no TotalPackets.
            {"page chat envelope", M{{"Type", "chat"}, {"Hash", Bin(std::vector<std::uint8_t>(32))}, {"Total", 1}, {"Order", 0}, {"Data", Bin{9, 9}}}, chat},
            {"array of six", A{"chat", int_array(32, 0), 1, 0, 0, Bin{9, 9}}, chat},
            {"positions", M{{5, Bin{9, 9}}, {0, "chat"}, {1, int_array(32, 0)}, {2, 1}, {3, 0}}, chat},
            {"extra key", M{{"Type", "chat"}, {"Extra", A{1}}, {"Hash", int_array(32, 0)}, {"Total", 1}, {"Order", 0}, {"Data", Bin{9, 9}}}, chat},
            {"data as text", M{{"Type", "chat"}, {"Hash", int_array(32, 0)}, {"Total", 1}, {"Order", 0}, {"Data", "\t\t"}}, chat},
            {"data as array", M{{"Type", "chat"}, {"Hash", int_array(32, 0)}, {"Total", 1}, {"Order", 0}, {"Data", A{9, 9}}}, chat},
            {"total 2^32", M{{"Type", "chat"}, {"Hash", int_array(32, 0)}, {"Total", std::int64_t{4294967296}}, {"Order", 0}, {"Data", Bin{9, 9}}}, wide},
            {"capital W kept", A{"Waveform", key_bin(), 10, 2, 3, Bin{1}}, keyed},
            {"five elements", A{"chat", int_array(32, 0), 1, 0, 0}, err("invalid length 5, expected struct YrpDataPacket with 6 elements")},
            {"seven elements", A{"chat", int_array(32, 0), 1, 0, 0, Bin{}, 1}, err("array had incorrect length, expected 6")},
            {"hash bin 31", A{"chat", key_bin(31), 1, 0, 0, Bin{}}, err("invalid length 31, expected an array of length 32")},
            {"hash array 33", A{"chat", int_array(33, 0), 1, 0, 0, Bin{}}, err("array had incorrect length, expected 32")},
            {"hash 256", A{"chat", int_array(32, 256), 1, 0, 0, Bin{}}, err("invalid value: integer `256`, expected u8")},
            {"hash text", A{"chat", kKey, 1, 0, 0, Bin{}}, err("invalid type: string \"" + kKey + "\", expected an array of length 32")},
            {"order 2^32", A{"chat", int_array(32, 0), 1, std::int64_t{4294967296}, 0, Bin{}}, err("invalid value: integer `4294967296`, expected u32")},
            {"total negative", A{"chat", int_array(32, 0), -1, 0, 0, Bin{}}, err("invalid value: integer `-1`, expected u64")},
            {"missing data", M{{"Type", "chat"}, {"Hash", int_array(32, 0)}, {"Total", 1}, {"Order", 0}}, err("missing field `Data`")},
            {"duplicate type", M{{"Type", "chat"}, {"Type", "chat"}}, err("duplicate field `Type`")},
            {"scalar", 1.5, err("invalid type: floating point `1.5`, expected struct YrpDataPacket")},
            {"bin", Bin{1}, err("invalid type: integer `1`, expected a string")},
        },
        [](auto b) { return P::deserialize(b); });

    // Relayed by a WebSocket session, the page's envelope is written in the program's own form.
    auto envelope = mp_bytes(M{{"Type", "chat"}, {"Hash", Bin(std::vector<std::uint8_t>(32))}, {"Total", 1}, {"Order", 0}, {"Data", Bin{9, 9}}});
    auto again = P::serialize(*P::deserialize(envelope));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, mp_bytes(M{{"Type", "chat"}, {"Hash", int_array(32, 0)}, {"Total", 1}, {"Order", 0}, {"TotalPackets", 0}, {"Data", Bin{9, 9}}}));
}

TEST(RecordForms, WaveformData) {
    using P = WaveformData;
    const P wf{key_hash(), {1, 2}, false};
    const P replace{key_hash(), {1, 2}, true};
    run_cases<P>(
        {
            {"no replace", M{{"Hash", key_bin()}, {"Data", Bin{1, 2}}}, wf},
            {"hash as text", M{{"Hash", kKey}, {"Data", Bin{1, 2}}, {"Replace", true}}, replace},
            {"hash as array", M{{"Hash", A(std::vector<V>(kKey.begin(), kKey.end()))}, {"Data", A{1, 2}}}, wf},
            {"two elements", A{key_bin(), Bin{1, 2}}, wf},
            {"three elements", A{key_bin(), Bin{1, 2}, true}, replace},
            {"positions", M{{2, true}, {1, "\x01\x02"}, {0, key_bin()}}, replace},
            {"replace 1", M{{"Hash", key_bin()}, {"Data", Bin{1, 2}}, {"Replace", 1}}, err("invalid type: integer `1`, expected a boolean")},
            {"replace nil", M{{"Hash", key_bin()}, {"Data", Bin{1, 2}}, {"Replace", Nil{}}}, err("invalid type: unit value, expected a boolean")},
            {"hash 31", M{{"Hash", key_bin(31)}, {"Data", Bin{}}}, err("invalid length 31, expected a byte array of length 32")},
            {"hash 33", M{{"Hash", kKey + "0"}, {"Data", Bin{}}}, err("invalid length 33, expected a byte array of length 32")},
            {"missing hash", M{{"Data", Bin{}}}, err("missing field `Hash`")},
            {"missing data", M{{"Hash", key_bin()}}, err("missing field `Data`")},
            {"one element", A{key_bin()}, err("invalid length 1, expected struct WaveformData with 3 elements")},
            {"four elements", A{key_bin(), Bin{}, false, 1}, err("array had incorrect length, expected 3")},
            {"scalar", true, err("invalid type: boolean `true`, expected struct WaveformData")},
        },
        [](auto b) { return P::deserialize(b); });
    auto got = P::deserialize(mp_bytes(M{{"Hash", kKey}, {"Data", Bin{}}}));
    ASSERT_TRUE(got);
    EXPECT_EQ(hash_text_from_bytes(got->hash), "0123456789abcdef0123456789abcdef");
}

TEST(RecordForms, Cues) {
    using P = YrpCuesPayload;
    run_cases<P>(
        {
            {"named", M{{"Hash", key_bin()}, {"Cues", A{M{{"Time", 64.5}, {"Name", "Drop"}, {"Hotcue", true}}}}}, P{key_hash(), {{64.5f, "Drop", true}}}},
            {"time only", M{{"Hash", key_bin()}, {"Cues", A{M{{"Time", 1}}}}}, P{key_hash(), {{1.0f, "", false}}}},
            {"one-element cue array", A{key_bin(), A{A{2}}}, P{key_hash(), {{2.0f, "", false}}}},
            {"hash of small integers", A{int_array(32, 7), A{}}, P{Hash32{7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}, {}}},
            {"empty bin list", A{key_bin(), Bin{}}, P{key_hash(), {}}},
            {"bin list", A{key_bin(), Bin{5}}, err("invalid type: integer `5`, expected struct YrpCue")},
            {"time missing", A{key_bin(), A{M{{"Name", "x"}}}}, err("missing field `Time`")},
            {"lower-case time", A{key_bin(), A{M{{"time", 1.0}}}}, err("missing field `Time`")},
            {"three elements", A{key_bin(), A{}, 1}, err("array had incorrect length, expected 2")},
            {"hash 31", A{key_bin(31), A{}}, err("invalid length 31, expected a byte array of length 32")},
            {"hotcue 1", A{key_bin(), A{A{1.0, "x", 1}}}, err("invalid type: integer `1`, expected a boolean")},
            {"cue scalar", A{key_bin(), A{"x"}}, err("invalid type: string \"x\", expected struct YrpCue")},
        },
        decode_cues_payload);

    run_cases<CuesPacket>(
        {
            {"no hash", M{{"Deck", 1}, {"Cues", A{M{{"Time", 1.5}, {"Name", "A"}, {"Hotcue", false}}}}}, CuesPacket{1, "", {{1.5, "A", false, 0}}}},
            {"full array", A{2, kKey, A{A{1.5, "A", true, 4}}}, CuesPacket{2, kKey, {{1.5, "A", true, 4}}}},
            {"bin keys", M{{Bin{'D', 'e', 'c', 'k'}, 1}, {2, A{}}}, CuesPacket{1, "", {}}},
            {"no hotcue", M{{"Deck", 1}, {"Cues", A{M{{"Time", 1.5}, {"Name", "A"}}}}}, err("missing field `Hotcue`")},
            {"one element", A{1}, err("invalid length 2, expected struct CuesPacket with 3 elements")},
            {"hash nil", M{{"Deck", 1}, {"Hash", Nil{}}, {"Cues", A{A{1.0, "A", true, 2}}}}, CuesPacket{1, "", {{1.0, "A", true, 2}}}},
            {"hash nil in an array", A{1, Nil{}, A{}}, CuesPacket{1, "", {}}},
            {"hash of another type", A{1, 5, A{}}, err("invalid type: integer `5`, expected a string")},
            {"slot nil", A{1, "", A{A{1.0, "A", true, Nil{}}}}, err("invalid type: unit value, expected u8")},
            {"cue of five", A{1, "", A{A{1.0, "A", true, 1, 2}}}, err("array had incorrect length, expected 4")},
            {"cue of two", A{1, "", A{A{1.0, "A"}}}, err("invalid length 2, expected struct Cue with 4 elements")},
        },
        decode_cues_packet);
}

TEST(RecordForms, CuesConversion) {
    const CuesPacket packet{3, "ignored", {{1.1, "Intro", false, 2}, {64.5, "Drop", true, 0}}};
    auto payload = cues_payload_from_packet(packet, "d41d8cd98f00b204e9800998ecf8427e");
    ASSERT_TRUE(payload);
    EXPECT_EQ(hash_text_from_bytes(payload->hash), "d41d8cd98f00b204e9800998ecf8427e");
    ASSERT_EQ(payload->cues.size(), 2u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(payload->cues[0].time), 0x3f8ccccdu);
    EXPECT_EQ(payload->cues[1], (YrpCue{64.5f, "Drop", true}));
    auto bytes = encode_cues_payload(*payload);
    ASSERT_TRUE(bytes);
    const std::string s(bytes->begin(), bytes->end());
    EXPECT_NE(s.find("Time\xca\x3f\x8c\xcc\xcd"), std::string::npos);

    EXPECT_FALSE(cues_payload_from_packet(packet, std::string(31, 'a')));
    EXPECT_FALSE(cues_payload_from_packet(packet, std::string(33, 'a')));
    auto empty = cues_payload_from_packet(CuesPacket{}, std::string(32, 'a'));
    ASSERT_TRUE(empty);
    EXPECT_EQ(encode_cues_payload(*empty)->back(), 0x90);
}

TEST(RecordForms, Beatgrid) {
    using P = BeatgridPayload;
    auto marker = [](std::vector<std::pair<V, V>> kv) {
        M m{};
        m.entries = std::move(kv);
        return m;
    };
    const V good_marker = marker({{"Bpm", 128}, {"Position", 0.5}, {"Terminal", true}, {"BeatsToNext", 16}});
    const P one{key_hash(), 64, {{128.0f, 0.5f, true, 16}}};
    run_cases<P>(
        {
            {"named", M{{"Hash", key_bin()}, {"Total", 64}, {"Markers", A{good_marker}}}, one},
            {"arrays", A{kKey, 64, A{A{128.0, F32{0.5f}, true, 16}}}, one},
            {"empty markers", A{key_bin(), 0, A{}}, P{key_hash(), 0, {}}},
            {"empty bin markers", A{key_bin(), 0, Bin{}}, P{key_hash(), 0, {}}},
            {"no terminal", A{key_bin(), 1, A{marker({{"Bpm", 1}, {"Position", 0}, {"BeatsToNext", 1}})}}, err("missing field `Terminal`")},
            {"bpm twice", A{key_bin(), 1, A{marker({{"Bpm", 1}, {"Bpm", 2}})}}, err("duplicate field `Bpm`")},
            {"total 2^32", A{key_bin(), std::int64_t{4294967296}, A{}}, err("invalid value: integer `4294967296`, expected u32")},
            {"total float", A{key_bin(), 120.0, A{}}, err("invalid type: floating point `120.0`, expected u32")},
            {"beats -1", A{key_bin(), 1, A{A{1, 0, false, -1}}}, err("invalid value: integer `-1`, expected u32")},
            {"long key name skipped", A{key_bin(), 1, A{marker({{"Bpm", 1}, {"Position", 0}, {"Terminal", false}, {"BeatsToNextMarker", 1}})}},
             err("missing field `BeatsToNext`")},
            {"terminal nil", A{key_bin(), 1, A{A{1, 0, Nil{}, 1}}}, err("invalid type: unit value, expected a boolean")},
            {"bin markers", A{key_bin(), 1, Bin{1}}, err("invalid type: integer `1`, expected struct BeatgridMarker")},
            {"two elements", A{key_bin(), 1}, err("invalid length 2, expected struct BeatgridPayload with 3 elements")},
            {"four elements", A{key_bin(), 1, A{}, 0}, err("array had incorrect length, expected 3")},
            {"marker of three", A{key_bin(), 1, A{A{1, 0, true}}}, err("invalid length 3, expected struct BeatgridMarker with 4 elements")},
            {"hash 33", A{kKey + "0", 1, A{}}, err("invalid length 33, expected a byte array of length 32")},
        },
        decode_beatgrid_payload);
    // Padding after a complete record (end of a file) is not looked at.
    auto bytes = mp_bytes(A{key_bin(), 0, A{}});
    bytes.insert(bytes.end(), 100, 0);
    EXPECT_TRUE(decode_beatgrid_payload(bytes));
}

TEST(RecordForms, FileRef) {
    run_cases<FileRef>(
        {
            {"path only", A{"/tmp/w.rwf"}, FileRef{"/tmp/w.rwf", ""}},
            {"both", M{{"Hash", "h"}, {"Path", "/p"}}, FileRef{"/p", "h"}},
            {"bin and position keys", M{{Bin{'P', 'a', 't', 'h'}, "/p"}, {1, "h"}}, FileRef{"/p", "h"}},
            {"empty array", A{}, err("invalid length 0, expected struct FileRef with 2 elements")},
            {"three elements", A{"/p", "h", "x"}, err("array had incorrect length, expected 2")},
            {"hash only", M{{"Hash", "h"}}, err("missing field `Path`")},
            {"path twice", M{{"Path", "/a"}, {0, "/b"}}, err("duplicate field `Path`")},
            {"bad utf8 path", A{Raw{{0xa1, 0x80}}}, err("string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 0")},
        },
        decode_file_ref);
}
