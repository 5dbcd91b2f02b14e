#pragma once
// The deck-command handler's view of the windows, over their AppBridge instances: the main
// window's rows are what the decks show; the monitor shares the deck cue lists; a deck window is
// written only while it is shown (sync_deck_window brings it up to date when it appears).
#include <QPointer>
#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "controller/app_bridge.h"
#include "deck/deck_ports.h"

namespace nv::controller {

// A deck's cue as a table row; the Cue List's rows carry their track.
CueRow to_cue_row(const deck::CueRowView& row, QString track = {});

struct DeckWindowRef {
    QPointer<AppBridge> bridge;
    std::function<bool()> shown;  // unset: never shown
};

struct BridgeDeckViewsSetup {
    QPointer<AppBridge> main;
    QPointer<AppBridge> monitor;
    QPointer<AppBridge> cue_window;
    QPointer<AppBridge> chat;
    std::array<DeckWindowRef, 6> deck_windows;
    // The rows of a track's cue cache file at a frame rate; none when missing or unreadable.
    std::function<std::optional<std::vector<deck::CueRowView>>(const std::string& key, double frame_rate)> cached_cues;
    // The Cue Editor (when shown and showing exactly this title), Cue List and Set List windows
    // (when shown).
    std::function<void(const std::string& title)> refresh_cue_editor;
    std::function<void()> refresh_cue_list;
    std::function<void()> refresh_setlist;
    // The deck-source view: the offered sources and each deck's selected row.
    std::function<void(const std::vector<std::string>& sources)> offer_sources;
    std::function<void(std::size_t index, int position)> select_deck_source;
    // A received chat message into the Chat window's rows.
    std::function<void(const deck::ChatMessageView& message)> add_chat_message;
};

class BridgeDeckViews final : public deck::DeckViews {
public:
    explicit BridgeDeckViews(BridgeDeckViewsSetup setup) : s_(std::move(setup)) {}

    // Copies deck `index`'s row of the main window into its deck window (call when it is shown).
    void sync_deck_window(std::size_t index);

    bool ready() const override { return !s_.main.isNull(); }
    deck::TrackTexts main_track(std::size_t index) const override;
    void set_track(deck::RowWindow window, std::size_t index, const deck::TrackTexts& texts) override;
    void set_time(deck::RowWindow window, std::size_t index, const std::string& time) override;
    void set_fader(std::size_t index, float value) override;
    void set_cue_rows(std::size_t index, std::vector<deck::CueRowView> rows) override;
    void show_cached_cues(std::size_t index, const std::string& key, double frame_rate) override;
    void refresh_cue_editor(const std::string& title) override;
    void refresh_cue_list() override;
    void refresh_setlist() override;
    void set_next_cue(const std::string& name, std::int32_t countdown, bool in_beats) override;
    void cue_fired(const std::string& name) override;
    void set_source_list(const std::vector<std::string>& sources) override;
    void set_chat_recipients(const std::vector<std::string>& recipients) override;
    void select_deck_source(std::size_t index, int position) override;
    void select_mixer_source(int position) override;
    void set_mixer_assignment(int value) override;
    void enter_deck_source(std::uint8_t deck, const std::string& text) override;
    void enter_mixer_source(const std::string& text) override;
    void add_chat_message(const deck::ChatMessageView& message) override;

private:
    AppBridge* row_window(deck::RowWindow window, std::size_t index) const;
    AppBridge* shown_deck_window(std::size_t index) const;
    void set_cues(DeckCues list, std::size_t index, const CueList& rows);

    BridgeDeckViewsSetup s_;
};

}  // namespace nv::controller
