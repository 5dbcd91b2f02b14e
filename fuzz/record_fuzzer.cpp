// libFuzzer entry for one record decoder (chosen at build time by NV_FUZZ_DECODER). Any input
// must give a record or an error, never a crash, a sanitizer report or a read past the input.
// Records the program also writes must survive a re-encode unchanged.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "yrp_wire/records_beatgrid.h"
#include "yrp_wire/records_cues.h"
#include "yrp_wire/records_data_packet.h"
#include "yrp_wire/records_deck_event.h"
#include "yrp_wire/records_file_ref.h"
#include "yrp_wire/records_payloads.h"
#include "yrp_wire/records_state.h"

using namespace nv::yrp_wire;

namespace {

using Bytes = std::span<const std::uint8_t>;

// decode → encode → decode gives the same record.
template <typename Decode, typename Encode>
void round_trip(Bytes in, Decode decode, Encode encode) {
    auto first = decode(in);
    if (!first) return;
    auto bytes = encode(*first);
    if (!bytes) std::abort();
    auto second = decode(Bytes(*bytes));
    if (!second || !(*second == *first)) std::abort();
}

[[maybe_unused]] void fuzz_control_packet(Bytes in) { (void)YrpControlPacket::deserialize(in); }
[[maybe_unused]] void fuzz_time_packet(Bytes in) { (void)YrpTimePacket::deserialize(in); }
[[maybe_unused]] void fuzz_metadata_packet(Bytes in) { (void)YrpMetadataPacket::deserialize(in); }
[[maybe_unused]] void fuzz_yrp_deck_event(Bytes in) { (void)YrpDeckEventPacket::deserialize(in); }
[[maybe_unused]] void fuzz_deck_event(Bytes in) { (void)DeckEventPacket::deserialize(in); }
[[maybe_unused]] void fuzz_data_packet(Bytes in) {
    round_trip(in, [](Bytes b) { return YrpDataPacket::deserialize(b); }, YrpDataPacket::serialize);
}
[[maybe_unused]] void fuzz_waveform_data(Bytes in) {
    round_trip(in, [](Bytes b) { return WaveformData::deserialize(b); }, WaveformData::serialize);
}
[[maybe_unused]] void fuzz_cues_payload(Bytes in) {
    // NaN times compare unequal to themselves; the round trip is checked on the bytes instead.
    auto first = decode_cues_payload(in);
    if (!first) return;
    auto bytes = encode_cues_payload(*first);
    if (!bytes) std::abort();
    auto second = decode_cues_payload(*bytes);
    if (!second) std::abort();
    auto again = encode_cues_payload(*second);
    if (!again || *again != *bytes) std::abort();
}
[[maybe_unused]] void fuzz_cues_packet(Bytes in) {
    auto packet = decode_cues_packet(in);
    if (!packet) return;
    if (auto payload = cues_payload_from_packet(*packet, "0123456789abcdef0123456789abcdef"))
        if (!encode_cues_payload(*payload)) std::abort();
}
[[maybe_unused]] void fuzz_beatgrid(Bytes in) { (void)decode_beatgrid_payload(in); }
[[maybe_unused]] void fuzz_file_ref(Bytes in) { (void)decode_file_ref(in); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    NV_FUZZ_DECODER(Bytes(data, size));
    return 0;
}
