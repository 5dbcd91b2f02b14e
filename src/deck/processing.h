#pragma once
// The YRP processing thread: takes every YrpEvent, matches it to a viewer deck by (source, player),
// keeps the per-deck state and SharedDeckState, and after each accepted event runs the output
// stage: live-deck values, track publishing, tempo and beat, cue firing and the live clock that
// every timecode output reads. The thread takes no lock an ordinary thread holds: its channel sends
// go through the outbox, TCNet updates through their own ring.
#include <array>
#include <atomic>
#include <bitset>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "async/polled_ring.h"
#include "async/realtime_handoff.h"
#include "core/channel.h"
#include "core/clock.h"
#include "core/error.h"
#include "core/log.h"
#include "core/rate_window.h"
#include "core/worker.h"
#include "deck/cue_source.h"
#include "deck/live_clock.h"
#include "deck/outbox.h"
#include "deck/midi_output.h"
#include "deck/project_name.h"
#include "deck/shared_deck_state.h"
#include "deck/track_memory.h"
#include "deck/track_memory_file.h"
#include "msg/deck_command.h"
#include "msg/network_command.h"
#include "msg/script_event.h"
#include "msg/tcnet_update.h"
#include "msg/track_log.h"
#include "msg/yrp_event.h"

namespace nv::deck {

// Port of the peers that ask for waveforms; requests are always answered there.
inline constexpr std::uint16_t kWaveformReplyPort = 3650;

// Values the processing thread writes for the UI.
struct ProcessingShared {
    std::array<std::atomic<bool>, 2> ui_refresh{};
    std::atomic<std::uint8_t> beat_indicator{0};  // 1 on the beat, 2 off it
    std::atomic<std::uint32_t> beat_period_us{0};
    std::atomic<bool> beat_at_three_quarters{false};  // |phase − 0.75| < 0.125
};

// The network service handle as this thread sees it.
struct NetworkSide {
    core::Sender<msg::NetworkCommand> commands;
    std::optional<core::Sender<msg::TrackLogMessage>> track_log;
    std::shared_ptr<std::atomic<bool>> track_logging = std::make_shared<std::atomic<bool>>(false);
    // Its one producer is this thread; the TCNet master drains it on the real-time thread.
    std::shared_ptr<async::PolledRing<msg::TcnetUpdate>> tcnet;
    std::shared_ptr<std::atomic<bool>> tcnet_running = std::make_shared<std::atomic<bool>>(false);
};

struct ProcessingContext {
    std::shared_ptr<SharedDeckState> state = std::make_shared<SharedDeckState>();
    NetworkSide network;
    std::optional<core::Sender<msg::DeckCommand>> deck_commands;
    std::optional<core::Sender<msg::ScriptEvent>> scripts;
    std::shared_ptr<MidiOutput> midi;  // absent when there is no MIDI output
    std::shared_ptr<CueSource> cues;   // absent when there is no cue list
    std::shared_ptr<ProjectName> project_name = std::make_shared<ProjectName>();
    std::shared_ptr<ProcessingShared> shared = std::make_shared<ProcessingShared>();
    const core::Clock* clock = &core::system_clock();
    // What the players had loaded, as a restart found it, and where what is kept goes to be saved
    // (absent: nowhere). ProcessingRuntime fills both from `track_memory_file` when it is given.
    TrackMemory track_memory;
    std::optional<core::Sender<std::string>> track_memory_saves;
    std::optional<std::filesystem::path> track_memory_file;
};

inline constexpr std::uint32_t kChatDatagramsPerSource = 50;   // a second
inline constexpr std::uint32_t kChatDatagramsPerSecond = 500;  // from all sources together

class YrpProcessor {
public:
    explicit YrpProcessor(ProcessingContext ctx);

    // Handles one event; true when it was accepted (then the output stage runs).
    bool handle(msg::YrpEvent event);
    void run_output_stage();
    // handle() and, for an accepted event, run_output_stage().
    void process(msg::YrpEvent event);

    const ProcessingContext& context() const { return ctx_; }
    // From now on the sends go out on the outbox's own thread; until then each is made at once.
    void start_outbox();
    // Hands what the track memory keeps to its file now. `last`: the thread's final save, which
    // ends the outbox first (the saves in it go before) and waits for room in the writer's queue
    // rather than be dropped, as no later save makes up for it.
    void save_track_memory(bool last = false);

private:
    struct DeckSlot {
        std::optional<msg::yrp_event::Metadata> metadata;
        std::optional<msg::yrp_event::Time> time;
    };

    // The (source, player) whose events a deck receives: none for a deck past the deck count.
    struct Following {
        std::uint32_t source_id = 0;
        std::uint8_t player = 0;
        bool receives = false;
        bool operator==(const Following&) const = default;
    };

    // The decks within the deck count bound to the pair, and the first of them.
    std::bitset<kDeckCount> assigned_decks(std::uint32_t source_id, std::uint8_t player) const;
    std::optional<std::size_t> assigned_deck(std::uint32_t source_id, std::uint8_t player) const;
    // A deck that starts receiving another player's events shows that player's remembered track
    // at once; true when one was shown.
    bool follow_assignments();
    // The decks that receive the player's events show its remembered track; true when one did.
    bool show_remembered(std::uint32_t source, std::uint8_t player);
    // The track memory's file is brought up to date soon after a change, and now and then while
    // sources speak, so that a restart knows how recently they were heard.
    void offer_track_memory();
    // When the event's (sender, player) was heard, for the decks' quiet notes.
    void note_heard(const msg::YrpEvent& event);
    bool handle_event(msg::YrpEvent event);
    // The deck that follows `source`'s player, else the first deck with that player number: a
    // peer that is no sender (a second viewer) names a player only.
    std::optional<std::size_t> player_deck(std::uint32_t source, std::uint8_t player) const;

    void handle_time(std::size_t k, msg::yrp_event::Time time);
    void handle_metadata(std::size_t k, msg::yrp_event::Metadata metadata);
    void handle_mixer(std::uint32_t source, const msg::yrp_event::Mixer& mixer);
    void handle_loop(std::size_t k, const msg::yrp_event::DeckEvent& event);
    void publish_track_timecode(std::size_t k);

    void live_deck_values();
    void timecode_b_values();
    void publish_track();
    void beat_and_tempo();
    void fire_cues();
    void update_live_clock();

    void send_network(msg::NetworkCommand command);
    void send_deck(msg::DeckCommand command);
    void send_script(std::optional<std::uint8_t> deck, msg::ScriptEventKind kind);
    void send_track_log(msg::TrackLogMessage message);
    void send_midi(msg::MidiOutMessage message);
    void send_tcnet(msg::TcnetUpdate update);
    void set_ui_refresh();
    // Copies the titles not yet in SharedDeckState there, each unless a reader holds it now.
    void write_titles();

    ProcessingContext ctx_;
    Outbox outbox_;

    std::array<DeckSlot, kDeckCount> slots_{};
    std::array<Following, kDeckCount> following_{};
    TrackMemory track_memory_;
    std::uint64_t saved_changes_ = 0;
    std::chrono::steady_clock::time_point track_memory_saved_;
    // Each deck's title as this thread last set it; SharedDeckState gets it when no reader holds it.
    std::array<std::string, kDeckCount> titles_{};
    std::bitset<kDeckCount> titles_unwritten_;
    std::array<std::int64_t, kDeckCount> last_published_frame_{};
    std::array<std::optional<double>, kDeckCount> loop_length_{};
    std::array<double, kDeckCount> previous_position_{};
    std::array<double, kDeckCount> last_step_{};
    std::vector<std::string> known_sources_;  // in order of arrival
    std::optional<std::vector<std::uint8_t>> last_fader_levels_;
    double last_crossfader_ = -1.0;
    std::array<double, kDeckCount> last_upfaders_{};

    // Track publishing.
    std::uint8_t last_track_deck_ = 0;
    std::string last_track_title_;
    std::string last_track_artist_;
    std::uint64_t last_track_elapsed_ = 0;
    std::uint64_t last_track_remaining_ = 0;
    bool last_track_had_time_ = false;
    std::chrono::steady_clock::time_point last_track_publish_;

    // Cue firing; `live_position_` is the live deck's position as last taken from its slot.
    double live_position_ = 0.0;
    std::optional<std::string> cue_track_;
    double cue_prev_time_ = 0.0;
    double cue_prev_position2_ = 0.0;

    // The live clock; a deck's position reports are counted so that a step tells news of the
    // live deck from another deck's or the mixer's event.
    LiveClock live_clock_;
    std::array<std::uint64_t, kDeckCount> time_reports_{};
    std::array<std::int64_t, kDeckCount> time_received_ns_{};  // when each deck's last report came in, 0 unknown
    std::array<int, kDeckCount> last_direction_{};             // sign of each deck's last move, 0 unknown
    std::uint8_t clock_deck_ = 0;
    std::uint64_t clock_reports_ = 0;

    // Chat goes on to the UI thread, which decrypts it: a flood is cut here, before it gets there.
    // Each message arrives more than once (group and broadcast on every interface of the sender).
    core::RateWindow<std::uint32_t> chat_intake_{kChatDatagramsPerSource, kChatDatagramsPerSecond, 256};
    // Lines any host on the network can cause at will, one limit per kind.
    log::RateLimit chat_dropped_;
    log::RateLimit tcnet_dropped_;
    log::RateLimit ignored_deck_events_{std::chrono::seconds(10), 5};
};

// The YRP listener's events, from the real-time network thread (a ring of their own, so that thread
// shares no lock with this one's other senders).
using ListenerEvents = std::shared_ptr<async::RealtimeHandoff<msg::YrpEvent>>;

// Thread body: runs until a stop is requested or every sender of the event channel is gone. Takes
// the listener's ring beside the channel, each in its own order.
void yrp_processing_thread(std::stop_token stop, ProcessingContext ctx, core::Receiver<msg::YrpEvent> events,
                           ListenerEvents listener = {});

// The "yrp-processing" thread; stopped and joined when the runtime goes.
class ProcessingRuntime {
public:
    static std::expected<ProcessingRuntime, core::Error> start(ProcessingContext ctx,
                                                               core::Receiver<msg::YrpEvent> events,
                                                               ListenerEvents listener = {});

private:
    ProcessingRuntime(std::optional<TrackMemoryWriter> writer, core::Worker worker)
        : writer_(std::move(writer)), worker_(std::move(worker)) {}
    // The processing thread goes first: its last save reaches the writer before that ends.
    std::optional<TrackMemoryWriter> writer_;
    core::Worker worker_;
};

}  // namespace nv::deck
