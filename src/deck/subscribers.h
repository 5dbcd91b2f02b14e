#pragma once
// The five handlers registered on the event bus at start-up. They run on the dispatcher thread,
// change the shared deck state or the cue list and setlist, inform the script engine, and hand
// every window update to the UI loop through UiPort; they never touch a window themselves.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bus/mediator.h"
#include "core/channel.h"
#include "core/clock.h"
#include "deck/cue_source.h"
#include "deck/shared_deck_state.h"
#include "msg/deck_command.h"
#include "msg/script_event.h"

namespace nv::deck {

// Posts a task to the UI event loop; an error means the task could not be posted.
class UiPort {
public:
    virtual ~UiPort() = default;
    // Live-deck property of the main, monitor and deck windows (the windows show its integer part).
    virtual std::expected<void, std::string> post_live_deck(double value) = 0;
    virtual std::expected<void, std::string> post_on_air(bool on_air) = 0;
    virtual std::expected<void, std::string> post_cue_added(std::uint32_t deck, std::string title,
                                                            msg::CueEntry cue) = 0;
    // The Set List window's rows are built from these copies at the frame rate.
    virtual std::expected<void, std::string> post_setlist(std::vector<std::string> titles,
                                                          std::vector<double> start_times, double frame_rate) = 0;
};

struct SetlistSnapshot {
    std::vector<std::string> titles;
    std::vector<double> start_times;
};

class SetlistPort {
public:
    virtual ~SetlistPort() = default;
    // Under the setlist mutex: appends an entry and returns a copy of the whole list.
    virtual SetlistSnapshot add_track(const std::string& title, double start_seconds) = 0;
};

struct SubscriberContext {
    std::shared_ptr<SharedDeckState> state;
    std::shared_ptr<std::atomic<std::uint8_t>> network_live_deck;  // the network side's copy
    std::optional<core::Sender<msg::ScriptEvent>> scripts;
    std::optional<core::Sender<msg::DeckCommand>> deck_commands;
    std::shared_ptr<CueSource> cues;
    std::shared_ptr<SetlistPort> setlist;
    std::shared_ptr<UiPort> ui;
    // Tells whether a deck's player is heard now: a quiet deck records no cue and adds no track.
    const core::Clock* clock = &core::system_clock();
};

// The title a text event refers to: its text when not empty, else the current title of deck 1..6.
std::string deck_track_title(const SharedDeckState& state, std::uint32_t deck, const std::string& text);

void on_select_live_deck_event(SubscriberContext& ctx, std::uint32_t parameter, double value);
void on_select_timecode_b_deck_event(SubscriberContext& ctx, std::uint32_t parameter, double value);
void on_live_changed_event(SubscriberContext& ctx, std::uint32_t parameter, double value);
void record_cue_for_deck(SubscriberContext& ctx, std::uint32_t deck, std::string text);
void on_add_to_setlist_event(SubscriberContext& ctx, std::uint32_t deck, std::string text);

// Registers the handlers above for ids 0, 4, 1 (numeric) and 2, 3 (text), in that order.
void register_subscribers(bus::Mediator& bus, std::shared_ptr<SubscriberContext> ctx);

}  // namespace nv::deck
