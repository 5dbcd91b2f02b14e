#include "relay/waveform_wire.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/log.h"
#include "core/msgpack_writer.h"
#include "relay/framing.h"

namespace nv::relay {

bool same_announce(const std::vector<WaveformAnnounceEntry>& a, const std::vector<WaveformAnnounceEntry>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.deck == y.deck && x.size == y.size && x.px_per_s == y.px_per_s && x.md5 == y.md5 && x.rev == y.rev;
    });
}

std::string describe_announce(const std::vector<WaveformAnnounceEntry>& entries) {
    std::string out;
    for (const auto& e : entries) {
        if (!out.empty()) out += ", ";
        out += fmt::format("{}:{}@{}", e.deck, e.md5, e.rev);
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> build_waveforms_frame(const std::vector<WaveformAnnounceEntry>& entries) {
    core::msgpack::Writer w;
    w.map_header(1);
    w.str("decks");
    w.array_header(static_cast<std::uint32_t>(entries.size()));
    for (const auto& e : entries) {
        w.map_header(5);
        w.str("deck");
        w.uint(e.deck);
        w.str("md5");
        w.str(e.md5);
        w.str("rev");
        w.str(e.rev);
        w.str("size");
        w.uint(e.size);
        w.str("px_per_s");
        w.f64(e.px_per_s);
    }
    auto packet = encode_relay_message("waveforms", yrp_wire::Payload(w.take()));
    if (!packet) return std::nullopt;
    return encode_relay_frame(kWaveformsPrefix, *packet);
}

std::vector<std::shared_ptr<const async::WaveformUpload>> distinct_waveforms(
    const std::vector<async::DeckWaveformEntry>& decks) {
    std::vector<std::shared_ptr<const async::WaveformUpload>> out;
    for (const auto& d : decks) {
        if (!d.upload) continue;
        if (std::none_of(out.begin(), out.end(), [&](const auto& w) { return w->md5 == d.upload->md5; }))
            out.push_back(d.upload);
    }
    return out;
}

std::array<std::uint8_t, kUploadHeaderBytes> upload_header(const async::WaveformUpload& waveform) {
    std::array<std::uint8_t, kUploadHeaderBytes> h{'R', 'W', 'F', '1', 1};
    std::copy(waveform.md5.begin(), waveform.md5.end(), h.begin() + 5);
    std::copy(waveform.sha256.begin(), waveform.sha256.end(), h.begin() + 21);
    const auto length = static_cast<std::uint32_t>(waveform.data ? waveform.data->size() : 0);
    for (int i = 0; i < 4; ++i) h[53 + i] = static_cast<std::uint8_t>(length >> (8 * i));
    return h;
}

UploadReaction upload_status_reaction(std::uint8_t status, const std::string& addr, const async::WaveformUpload& w,
                                      bool& damaged_before, std::chrono::seconds backoff) {
    const std::size_t length = w.data ? w.data->size() : 0;
    switch (status) {
        case 0:
            log::info(log::kNetworking, "Ambrel {}: uploaded waveform {} rev {} ({} B)", addr, w.name, w.content_id,
                      length);
            return UploadReaction::Done;
        case 1:
            log::debug(log::kNetworking, "Ambrel {}: already has waveform {} rev {}", addr, w.name, w.content_id);
            return UploadReaction::Done;
        case 16:
            if (!damaged_before) {
                damaged_before = true;
                log::warn(log::kNetworking, "Ambrel {}: waveform {} arrived damaged; sending it again", addr, w.name);
                return UploadReaction::SendAgain;
            }
            log::warn(log::kNetworking, "Ambrel {}: waveform {} rev {} arrived damaged twice; giving up on it", addr,
                      w.name, w.content_id);
            return UploadReaction::GiveUp;
        case 17:
            log::warn(log::kNetworking, "Ambrel {}: waveform {} is too large to upload ({} B)", addr, w.name, length);
            return UploadReaction::GiveUp;
        case 18:
            log::warn(log::kNetworking, "Ambrel {}: the room's daily upload quota is used up; trying again in 10 min",
                      addr);
            return UploadReaction::Pause;
        case 19:
            log::error(log::kNetworking, "Ambrel {}: the server called the waveform upload malformed (a bug)", addr);
            return UploadReaction::GiveUp;
        case 20:
            log::warn(log::kNetworking, "Ambrel {}: server storage error for waveform {}; retrying in {}s", addr,
                      w.name, backoff.count());
            return UploadReaction::BackOff;
        default:
            log::warn(log::kNetworking, "Ambrel {}: unknown waveform upload status {:#04x}", addr, status);
            return UploadReaction::GiveUp;
    }
}

}  // namespace nv::relay
