#pragma once
// What the deck-command handler asks of the windows, the waveform views and the chat, as small
// interfaces: the handler stays headless, and the window side implements them on the UI thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace nv::deck {

// The title, artist and album a deck row shows.
struct TrackTexts {
    std::string title;
    std::string artist;
    std::string album;
    bool operator==(const TrackTexts&) const = default;
};

// One cue as the deck panels list it.
struct CueRowView {
    std::string beat;  // the cue's beat position, two decimals
    std::string label;
    std::string timecode;
    std::uint32_t id = 0;
    double time = 0.0;
    bool beat_sync = false;
    bool operator==(const CueRowView&) const = default;
};

// One decoded chat message.
struct ChatMessageView {
    std::string sender;
    std::string message;
    std::string colour;
    std::int64_t timestamp = 0;  // seconds since 1970
    bool operator==(const ChatMessageView&) const = default;
};

// The windows that carry per-deck rows. Writes to a window that does not exist are skipped.
enum class RowWindow : std::uint8_t { Main, Monitor, DeckWindow };

class DeckViews {
public:
    virtual ~DeckViews() = default;

    // False once the main window is gone: every command is then dropped.
    virtual bool ready() const = 0;

    // Deck rows, index 0-5 for decks 1-6; the main window's rows are what the decks show.
    virtual TrackTexts main_track(std::size_t index) const = 0;
    virtual void set_track(RowWindow window, std::size_t index, const TrackTexts& texts) = 0;
    virtual void set_time(RowWindow window, std::size_t index, const std::string& time) = 0;
    // The upfader, already clamped to 0..1: main, monitor and the deck's own window.
    virtual void set_fader(std::size_t index, float value) = 0;

    // The deck's cue rows from the project's cue list, and those of the track's cue cache file
    // (none when the file is missing or unreadable).
    virtual void set_cue_rows(std::size_t index, std::vector<CueRowView> rows) = 0;
    virtual void show_cached_cues(std::size_t index, const std::string& key, double frame_rate) = 0;

    // The Cue Editor when it is shown and shows exactly this title; the Cue List and Set List
    // windows when they are shown.
    virtual void refresh_cue_editor(const std::string& title) = 0;
    virtual void refresh_cue_list() = 0;
    virtual void refresh_setlist() = 0;

    // Main window and Cue Window.
    virtual void set_next_cue(const std::string& name, std::int32_t countdown, bool in_beats) = 0;
    // Cue Window: the fired cue's text and its counter.
    virtual void cue_fired(const std::string& name) = 0;

    // The YRP senders the source selectors offer, and the chat's recipients.
    virtual void set_source_list(const std::vector<std::string>& sources) = 0;
    virtual void set_chat_recipients(const std::vector<std::string>& recipients) = 0;
    virtual void select_deck_source(std::size_t index, int position) = 0;
    virtual void select_mixer_source(int position) = 0;
    virtual void set_mixer_assignment(int value) = 0;
    // As if the user had typed the text into the deck's or the mixer's source filter: the
    // filter handlers validate and save it.
    virtual void enter_deck_source(std::uint8_t deck, const std::string& text) = 0;
    virtual void enter_mixer_source(const std::string& text) = 0;

    virtual void add_chat_message(const ChatMessageView& message) = 0;
};

// The renderer banks of the windows that draw waveforms.
enum class WaveformBank : std::uint8_t { Main, Monitor, DeckWindow, CueEditor };

struct WaveformError {
    bool not_found = false;  // no cached waveform for the key
    std::string text;
    bool operator==(const WaveformError&) const = default;
};

struct LoopRegion {
    bool shown = false;
    double start = 0.0;
    double end = 0.0;
    bool operator==(const LoopRegion&) const = default;
};

class DeckWaveforms {
public:
    virtual ~DeckWaveforms() = default;
    // Loads the key's cached waveform into the deck's slot (the DeckWindow bank: the deck's own
    // window).
    virtual std::optional<WaveformError> load(WaveformBank bank, std::size_t index, const std::string& key) = 0;
    // Reloads the deck's slot from the key that bank keeps for it.
    virtual std::optional<WaveformError> reload(WaveformBank bank, std::size_t index) = 0;
    virtual void reload_beatgrid(WaveformBank bank, std::size_t index) = 0;
    virtual void set_loop(WaveformBank bank, std::size_t index, const LoopRegion& loop) = 0;

    // The Cue Editor: data for a key arrived (waveform or beatgrid); the deck it follows, if any;
    // a redraw after its loop changed.
    virtual void cue_editor_arrival(const std::string& key, bool waveform) = 0;
    virtual std::optional<std::size_t> cue_editor_linked_deck() const = 0;
    virtual void cue_editor_redraw() = 0;
};

// The NDI output's deck updates (index 0-5). Never waits: a full queue drops the update; no
// output running sends nothing.
class NdiDeckOutput {
public:
    virtual ~NdiDeckOutput() = default;
    virtual void load_waveform(std::size_t index, const std::string& key) = 0;
    virtual void load_beatgrid(std::size_t index, const std::string& key) = 0;
    virtual void load_cues(std::size_t index, const std::string& key) = 0;
    virtual void set_deck_text(std::size_t index, const std::string& title, const std::string& artist) = 0;
};

// Received chat envelopes: decrypting and the chat log.
class ChatInbox {
public:
    virtual ~ChatInbox() = default;
    // Nothing when the envelope cannot be read (too short, another key, a bad record).
    virtual std::optional<ChatMessageView> decode(std::span<const std::uint8_t> envelope) = 0;
    virtual void append_log(const ChatMessageView& message) = 0;
};

}  // namespace nv::deck
