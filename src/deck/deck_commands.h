#pragma once
// Applies the deck commands on the UI thread: a new track shows everywhere, arrived cache data
// and chat refresh what shows them, source lists fill as senders appear, the live deck follows
// the mixer's faders. One handler, used on one thread; it never waits for anything but short
// lock acquisitions inside its ports.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/channel.h"
#include "deck/deck_ports.h"
#include "deck/shared_deck_state.h"
#include "msg/cue.h"
#include "msg/deck_command.h"
#include "msg/event_type.h"
#include "msg/network_command.h"

namespace nv::deck {

// Until the chat can decrypt, every envelope is dropped (and so neither shown nor published).
class DroppingChatInbox final : public ChatInbox {
public:
    std::optional<ChatMessageView> decode(std::span<const std::uint8_t> envelope) override;
    void append_log(const ChatMessageView&) override {}
};

// The setlist's start time for a title, and whether the title matched only fuzzily.
struct SetlistMatch {
    double start = 0.0;
    bool fuzzy = false;
};

// Who feeds decks 1-6 and the mixer (0 = none), and the mixer assignment value.
struct SourceAssignments {
    std::array<std::uint32_t, kDeckCount> decks{};
    std::uint32_t mixer = 0;
    std::uint8_t mixer_assignment = 0;
};

struct DeckCommandPorts {
    std::shared_ptr<SharedDeckState> state;
    std::shared_ptr<DeckViews> views;
    std::shared_ptr<DeckWaveforms> waveforms;
    std::shared_ptr<ChatInbox> chat = std::make_shared<DroppingChatInbox>();
    std::shared_ptr<NdiDeckOutput> ndi;  // none: no NDI output
    // The cue list's cues of a title, read under its read lock (waits for a writer); none when
    // the title has no entry.
    std::function<std::optional<std::vector<msg::CueEntry>>(const std::string& title)> cues_for_title;
    // Under the setlist's lock.
    std::function<SetlistMatch(const std::string& title)> setlist_time;
    // The settings, each read under the settings lock.
    std::function<bool()> always_request_waveforms;
    std::function<std::uint16_t()> listen_port;
    // NEMBRA_BIND=auto at start-up.
    bool auto_assign = false;
    // Under the application state's lock; none when it cannot be read.
    std::function<std::optional<SourceAssignments>()> assignments;
    // A loaded track for the track log (plain title, artist, album, deck).
    std::function<void(const std::string&, const std::string&, const std::string&, std::uint8_t)> track_loaded;
    // The event bus; never waits.
    std::function<void(msg::EventType)> publish;
    std::optional<core::Sender<msg::NetworkCommand>> network;
    // The handler's own channel: ReloadDeck after a swap or copy waits behind what is queued.
    std::optional<core::Sender<msg::DeckCommand>> deck_commands;
};

// "Local" for the local YRP source, otherwise the dotted address (first octet most significant).
std::string source_text(std::uint32_t source_id);

// The row of `listed` that names `source_id` by its source text. None when unlisted.
std::optional<int> source_row(const std::vector<std::string>& listed, std::uint32_t source_id);

// Empty below one frame, otherwise the timecode of the setlist start at the frame rate.
std::string deck_time_text(double setlist_start, double frame_rate);

// The deck panels' rows of a cue list: beat with two decimals, label, timecode at the rate.
std::vector<CueRowView> cue_rows(const std::vector<msg::CueEntry>& cues, double frame_rate);

class DeckCommandHandler {
public:
    explicit DeckCommandHandler(DeckCommandPorts ports);

    void handle(const msg::DeckCommand& command);

    // What the handler remembers of deck 1-6's track: the key of its cache files and its title
    // without the "(fuz) " mark. Both empty until a track was shown.
    struct DeckMemory {
        std::string key;
        std::string title;
        bool operator==(const DeckMemory&) const = default;
    };
    const DeckMemory& memory(std::size_t index) const { return memory_.at(index); }

private:
    void track_metadata(const msg::deck_command::TrackMetadata& c);
    void deck_loop(const msg::deck_command::DeckLoop& c);
    void refresh_deck_cues(std::uint8_t deck);
    void reload_deck(std::uint8_t deck);
    void swap_decks(std::uint8_t a, std::uint8_t b);
    void copy_deck(std::uint8_t from, std::uint8_t to);
    void waveform_ready(const std::string& hash);
    void beatgrid_ready(const std::string& hash);
    void cues_ready(const std::string& hash);
    void chat_received(const std::vector<std::uint8_t>& envelope);
    void known_sources(const std::vector<std::string>& addresses);
    void upfader_moved(float value, std::uint8_t deck);
    void crossfader_moved(float value);

    // The memory of a deck, or, for a deck never shown by this handler, its shown title's.
    DeckMemory current(std::size_t index) const;
    void request_waveform(std::uint8_t deck, const std::string& key);
    void show_deck_cues(std::size_t index, const std::string& title);
    void store_setlist_start(std::uint8_t deck, double start);
    void mark_titles_changed();
    void publish_live_deck(std::uint8_t deck);
    void send_network(msg::NetworkCommand command);
    void queue_reload(std::uint8_t deck);
    double frame_rate() const;

    DeckCommandPorts ports_;
    std::array<DeckMemory, kDeckCount> memory_{};
    // Decks follow mixer: the HTP and LHTP memories, independent of each other.
    std::array<float, kDeckCount> htp_values_{};
    std::array<float, kDeckCount> lhtp_values_{};
    std::array<std::uint64_t, kDeckCount> lhtp_stamps_{};
    std::uint64_t lhtp_counter_ = 0;
};

}  // namespace nv::deck
