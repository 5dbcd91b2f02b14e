#pragma once
// The waveform wire pieces: the announce datagram that tells the relay which waveform each deck
// shows, the upload stream's header, and what each upload status means for the uploader.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "async/waveform_files.h"

namespace nv::relay {

struct WaveformAnnounceEntry {
    std::uint8_t deck = 0;  // 1 to 6
    std::string md5, rev;
    std::uint32_t size = 0;
    double px_per_s = 0;
};

// Equal when deck, size, px_per_s (a NaN never equals), md5 and rev are.
bool same_announce(const std::vector<WaveformAnnounceEntry>& a, const std::vector<WaveformAnnounceEntry>& b);

// The entries of the decks whose waveform the relay has confirmed, deck order.
template <typename Confirmed>
std::vector<WaveformAnnounceEntry> announce_entries(const std::vector<async::DeckWaveformEntry>& decks,
                                                    const Confirmed& is_confirmed) {
    std::vector<WaveformAnnounceEntry> out;
    for (std::size_t i = 0; i < decks.size(); ++i) {
        const auto& w = decks[i].upload;
        if (!w || !is_confirmed(w->name, w->content_id)) continue;
        out.push_back({static_cast<std::uint8_t>(i + 1), w->name, w->content_id,
                       static_cast<std::uint32_t>(w->data ? w->data->size() : 0), w->pixels_per_second});
    }
    return out;
}

// "1:<md5>@<rev>, 2:..." for the announce log line.
std::string describe_announce(const std::vector<WaveformAnnounceEntry>& entries);

// The "waveforms" envelope framed with 02 03; nothing (after an ERROR line) when it cannot be built.
std::optional<std::vector<std::uint8_t>> build_waveforms_frame(const std::vector<WaveformAnnounceEntry>& entries);

// The distinct waveforms of the decks (one per MD5 digest, the lower deck's), deck order.
std::vector<std::shared_ptr<const async::WaveformUpload>> distinct_waveforms(
    const std::vector<async::DeckWaveformEntry>& decks);

inline constexpr std::size_t kUploadHeaderBytes = 57;
inline constexpr std::size_t kUploadChunkBytes = 16384;

// "RWF1", version 1, the MD5 digest, the SHA-256 of the body and its length (u32, little-endian).
std::array<std::uint8_t, kUploadHeaderBytes> upload_header(const async::WaveformUpload& waveform);

// What an upload's status byte asks of the uploader.
enum class UploadReaction { Done, SendAgain, GiveUp, Pause, BackOff };

// Applies the status to one waveform, logs its line, and says what to do. `damaged_before`
// is whether the relay called this waveform damaged once already (it is set here).
UploadReaction upload_status_reaction(std::uint8_t status, const std::string& addr, const async::WaveformUpload& w,
                                      bool& damaged_before, std::chrono::seconds backoff);

}  // namespace nv::relay
