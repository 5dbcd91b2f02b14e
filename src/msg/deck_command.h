#pragma once
// What other threads send to the UI thread when something shown in the windows must change.
// Plain data only (never a window or model handle), so any thread may build one. Sending is fire
// and forget: a closed channel drops the command.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace nv::msg {

namespace deck_command {

struct TrackMetadata {
    std::string title;
    std::string artist;
    std::string album;
    std::uint8_t deck = 0;
    bool operator==(const TrackMetadata&) const = default;
};
struct RefreshDeckCues {
    std::uint8_t deck = 0;
    bool operator==(const RefreshDeckCues&) const = default;
};
struct RefreshCueList {
    bool operator==(const RefreshCueList&) const = default;
};
struct RefreshSetlist {
    bool operator==(const RefreshSetlist&) const = default;
};
struct DeckLoop {
    std::optional<double> beats;                     // loop length in beats
    std::optional<std::pair<double, double>> range;  // start and end, seconds
    double start = 0.0;                              // loop start, seconds
    double bpm = 0.0;
    std::uint8_t deck = 0;
    bool operator==(const DeckLoop&) const = default;
};
struct NextCueInfo {
    // No cue ahead: the countdown's low 32 bits read -1, which no real cue sends (a cue is
    // announced from countdown > -1 and shown as whole units left), so an unlabelled cue still
    // shows its countdown.
    static constexpr std::uint64_t kNoCueAhead = 0xFFFF'FFFFu;
    std::string name;
    std::uint64_t countdown = 0;
    bool beat_synced = false;
    bool operator==(const NextCueInfo&) const = default;
};
struct CueFired {
    std::string name;
    bool operator==(const CueFired&) const = default;
};
struct KnownSources {
    std::vector<std::string> addresses;
    bool operator==(const KnownSources&) const = default;
};
struct WaveformReady {
    std::string hash;
    bool operator==(const WaveformReady&) const = default;
};
struct BeatgridReady {
    std::string hash;
    bool operator==(const BeatgridReady&) const = default;
};
struct CuesReady {
    std::string hash;
    bool operator==(const CuesReady&) const = default;
};
struct ReloadDeck {
    std::uint8_t deck = 0;
    bool operator==(const ReloadDeck&) const = default;
};
struct UpfaderMoved {
    float value = 0.0F;
    std::uint8_t deck = 0;
    bool operator==(const UpfaderMoved&) const = default;
};
struct CrossfaderMoved {
    float value = 0.0F;
    bool operator==(const CrossfaderMoved&) const = default;
};
struct CopyDeck {
    std::uint8_t from = 0;
    std::uint8_t to = 0;
    bool operator==(const CopyDeck&) const = default;
};
struct SwapDecks {
    std::uint8_t first = 0;
    std::uint8_t second = 0;
    bool operator==(const SwapDecks&) const = default;
};
struct ChatReceived {
    std::vector<std::uint8_t> envelope;  // exactly as received
    std::uint32_t source = 0;            // the sender's IPv4 address; 0 for a web viewer
    bool operator==(const ChatReceived&) const = default;
};
struct ToggleDeckFlag {
    std::uint8_t deck = 0;
    bool operator==(const ToggleDeckFlag&) const = default;
};

}  // namespace deck_command

// The variant's index is the command's number (TrackMetadata 0 … ToggleDeckFlag 17).
using DeckCommand =
    std::variant<deck_command::TrackMetadata, deck_command::RefreshDeckCues, deck_command::RefreshCueList,
                 deck_command::RefreshSetlist, deck_command::DeckLoop, deck_command::NextCueInfo,
                 deck_command::CueFired, deck_command::KnownSources, deck_command::WaveformReady,
                 deck_command::BeatgridReady, deck_command::CuesReady, deck_command::ReloadDeck,
                 deck_command::UpfaderMoved, deck_command::CrossfaderMoved, deck_command::CopyDeck,
                 deck_command::SwapDecks, deck_command::ChatReceived, deck_command::ToggleDeckFlag>;

}  // namespace nv::msg
