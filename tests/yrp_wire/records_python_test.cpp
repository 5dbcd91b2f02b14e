// Round trips against an independent MessagePack implementation (Debian's python3-msgpack).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "core/msgpack_build.h"
#include "testsupport/temp_dir.h"
#include "yrp_wire/records_beatgrid.h"
#include "yrp_wire/records_cues.h"
#include "yrp_wire/records_data_packet.h"
#include "yrp_wire/records_deck_event.h"
#include "yrp_wire/records_file_ref.h"
#include "yrp_wire/records_payloads.h"
#include "yrp_wire/records_state.h"

using namespace nv::yrp_wire;
using nv::test::hex_bytes;

namespace {

const std::string kKey = "0123456789abcdef0123456789ABCDEF";

std::string peer_script() {
    const char* src = std::getenv("NV_SOURCE_DIR");
    return std::string(src ? src : ".") + "/tests/yrp_wire/msgpack_peer.py";
}

// Runs the peer and returns (exit status, stdout).
std::pair<int, std::string> run_peer(const std::string& args) {
    const std::string cmd = "/usr/bin/python3 '" + peer_script() + "' " + args;
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return {-1, ""};
    std::string out;
    char buf[4096];
    while (std::size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
    return {pclose(pipe), out};
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

}  // namespace

TEST(RecordsPython, PythonReadsWhatWeWrite) {
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> written;
    written.emplace_back("data_packet", *YrpDataPacket::serialize({"leader", {}, 3, 0, 1, {1, 2, 3}}));
    written.emplace_back("data_packet_wide", *YrpDataPacket::serialize({"waveform", hash_from_key(kKey),
                                                                       ~std::uint64_t{0}, 70000, 300,
                                                                       std::vector<std::uint8_t>(70000, 7)}));
    written.emplace_back("waveform", *WaveformData::serialize({hash_from_key(kKey), {9, 8, 7}, true}));
    written.emplace_back("leader", *serialize_leader_payload(3, 1234.5678, "Gala ♫"));
    written.emplace_back("mode", *encode_mode_payload(1));
    const AmbrelDeckWaveform decks[] = {{2, "abc", "r1", 70000, 150.25}, {6, "", "", 0, 0.0}};
    written.emplace_back("decks", *serialize_decks_message(decks));
    written.emplace_back("decks_empty", *serialize_decks_message({}));
    written.emplace_back("cues", *encode_cues_payload({hash_from_key(kKey), {{64.5f, "Drop", true}, {1.1f, std::string(40, 'x'), false}}}));

    nv::test::TempDir dir;
    const auto path = dir / "ours.txt";
    {
        std::ofstream f(path);
        for (const auto& [name, bytes] : written) f << name << ' ' << hex(bytes) << '\n';
    }
    auto [status, out] = run_peer("check '" + path.string() + "'");
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, "ok\n");
}

TEST(RecordsPython, WeReadWhatPythonWrites) {
    auto [status, out] = run_peer("make");
    ASSERT_EQ(status, 0) << out;
    std::map<std::string, std::vector<std::uint8_t>> in;
    std::istringstream lines(out);
    std::string name, hexdata;
    while (lines >> name >> hexdata) in[name] = hex_bytes(hexdata);
    ASSERT_EQ(in.size(), 13u);

    auto ev = YrpDeckEventPacket::deserialize(in["deck_event_map"]);
    ASSERT_TRUE(ev) << ev.error().message;
    EXPECT_EQ(*ev, (YrpDeckEventPacket{"Beat", 2, {1, 2.5, -3, -200, -40000, -3000000000.0}}));
    auto local = DeckEventPacket::deserialize(in["deck_event_array"]);
    ASSERT_TRUE(local) << local.error().message;
    EXPECT_EQ(*local, (DeckEventPacket{"loop_enter", 0, {1.0, 2.0}}));

    auto control = YrpControlPacket::deserialize(in["control_map"]);
    ASSERT_TRUE(control) << control.error().message;
    EXPECT_EQ(*control, (YrpControlPacket{0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 1, "Playing"}));

    auto time = YrpTimePacket::deserialize(in["time_array"]);
    ASSERT_TRUE(time) << time.error().message;
    EXPECT_EQ(*time, (YrpTimePacket{12.5, 8.0, 1.02, 0.25, 128.0, 300.0, 0.25f, 0.5f, 1.0f, 3, 2, 200}));
    auto time32 = YrpTimePacket::deserialize(in["time_map_f32"]);
    ASSERT_TRUE(time32) << time32.error().message;
    EXPECT_EQ(*time32, (YrpTimePacket{1.5, 2.5, 0.5, 0.25, 120.0, 60.0, 0.25f, 0.5f, 0.75f, 1, 4, std::nullopt}));

    auto meta = YrpMetadataPacket::deserialize(in["metadata_map"]);
    ASSERT_TRUE(meta) << meta.error().message;
    EXPECT_EQ(*meta, (YrpMetadataPacket{4, "Ünïcødé ♫", "A", "", "/m/x.mp3"}));

    auto data = YrpDataPacket::deserialize(in["data_packet_map"]);
    ASSERT_TRUE(data) << data.error().message;
    EXPECT_EQ(data->type, "waveform");
    EXPECT_EQ(hash_text_from_bytes(data->hash), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(data->total, ~std::uint64_t{0});
    EXPECT_EQ(data->order, 0xffffffffu);
    EXPECT_EQ(data->total_packets, 3u);
    ASSERT_EQ(data->data.size(), 76800u);
    EXPECT_EQ(data->data[257], 1);
    auto chat = YrpDataPacket::deserialize(in["data_packet_int_keys"]);
    ASSERT_TRUE(chat) << chat.error().message;
    EXPECT_EQ(*chat, (YrpDataPacket{"chat", {}, 1, 0, 0, {1}}));

    auto wf = WaveformData::deserialize(in["waveform_array"]);
    ASSERT_TRUE(wf) << wf.error().message;
    EXPECT_EQ(*wf, (WaveformData{hash_from_key(kKey), {0, 1}, true}));

    auto cues = decode_cues_payload(in["cues_payload_map"]);
    ASSERT_TRUE(cues) << cues.error().message;
    EXPECT_EQ(*cues, (YrpCuesPayload{hash_from_key(kKey), {{1.5f, "Intro", false}, {64.5f, "Drop", true}}}));
    auto packet = decode_cues_packet(in["cues_packet_array"]);
    ASSERT_TRUE(packet) << packet.error().message;
    EXPECT_EQ(*packet, (CuesPacket{1, "h", {{2.5, "A", true, 3}, {4.0, "B", false, 0}}}));

    auto grid = decode_beatgrid_payload(in["beatgrid_map"]);
    ASSERT_TRUE(grid) << grid.error().message;
    EXPECT_EQ(*grid, (BeatgridPayload{hash_from_key(kKey), 512, {{128.0f, 0.5f, false, 16}}}));

    auto ref = decode_file_ref(in["file_ref_map"]);
    ASSERT_TRUE(ref) << ref.error().message;
    EXPECT_EQ(*ref, (FileRef{"/tmp/w.rwf", "x"}));
}
