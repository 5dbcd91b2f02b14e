#include "deck/subscribers.h"

#include <cmath>
#include <cstdio>

#include "core/log.h"
#include "deck/quiet_deck.h"

namespace nv::deck {

namespace {

// Deck numbers from outside: 0 (none) to the effective deck count; NaN and the rest are refused.
std::optional<std::uint8_t> checked_deck(const SharedDeckState& state, double value) {
    if (!(value >= 0.0) || value > static_cast<double>(state.effective_deck_count())) return std::nullopt;
    return static_cast<std::uint8_t>(std::trunc(value));
}

// Queues a deck event for the script engine; a closed channel drops it silently.
void send_script_event(core::Sender<msg::ScriptEvent>& sender, std::uint8_t deck, msg::ScriptEventKind kind) {
    (void)sender.try_send(msg::ScriptEvent{deck, std::move(kind)});
}

}  // namespace

std::string deck_track_title(const SharedDeckState& state, std::uint32_t deck, const std::string& text) {
    if (!text.empty()) return text;
    return state.title_of(deck);
}

void on_select_live_deck_event(SubscriberContext& ctx, std::uint32_t, double value) {
    const auto deck = checked_deck(*ctx.state, value);
    if (!deck) return;
    if (ctx.state->live_deck.exchange(*deck) == *deck) return;
    ctx.state->publish_audio_clock();
    if (ctx.network_live_deck) ctx.network_live_deck->store(*deck);
    if (ctx.scripts) send_script_event(*ctx.scripts, *deck, msg::script_event::DeckSelected{});
    if (*deck >= 1 && *deck <= kDeckCount)
        ctx.state->live_setlist_start = ctx.state->deck_records[*deck - 1].setlist_start.load();
    if (ctx.ui) {
        if (auto posted = ctx.ui->post_live_deck(value); !posted)
            log::error(log::kApp, "Error updating UI: {}", posted.error());
    }
}

void on_select_timecode_b_deck_event(SubscriberContext& ctx, std::uint32_t, double value) {
    if (const auto deck = checked_deck(*ctx.state, value)) ctx.state->timecode_b_deck = *deck;
}

void on_live_changed_event(SubscriberContext& ctx, std::uint32_t, double value) {
    const bool on_air = value != 0.0;  // NaN counts as on
    ctx.state->on_air = on_air ? 1 : 0;
    if (ctx.scripts) send_script_event(*ctx.scripts, ctx.state->live_deck.load(), msg::script_event::Live{on_air});
    if (ctx.ui) {
        if (auto posted = ctx.ui->post_on_air(on_air); !posted) std::fprintf(stderr, "%s\n", posted.error().c_str());
    }
}

void record_cue_for_deck(SubscriberContext& ctx, std::uint32_t deck, std::string text) {
    const std::string title = deck_track_title(*ctx.state, deck, text);
    if (title.empty()) return;
    if (deck < 1 || deck > kDeckCount) return;
    if (const auto refused = quiet_cue_refusal(*ctx.state, deck, unix_seconds(*ctx.clock)))
        return log::warn(log::kApp, log::Subject::id(deck), "{}", *refused);
    if (ctx.deck_commands)
        (void)ctx.deck_commands->try_send(msg::deck_command::RefreshDeckCues{static_cast<std::uint8_t>(deck)});
    if (!ctx.cues) return;
    const auto& record = ctx.state->deck_records[deck - 1];
    auto cue = ctx.cues->add_cue(title, record.position.load(), record.position2.load());
    // A refused cue is not shown as added: it does not exist.
    if (cue && ctx.ui) (void)ctx.ui->post_cue_added(deck, title, std::move(*cue));
}

void on_add_to_setlist_event(SubscriberContext& ctx, std::uint32_t deck, std::string text) {
    const std::string title = deck_track_title(*ctx.state, deck, text);
    if (title.empty() || !ctx.setlist) return;
    if (const auto refused = quiet_setlist_refusal(*ctx.state, deck, unix_seconds(*ctx.clock)))
        return log::warn(log::kApp, log::Subject::id(deck), "{}", *refused);
    SetlistSnapshot copy = ctx.setlist->add_track(title, 0.0);
    if (!ctx.ui) return;
    if (auto posted =
            ctx.ui->post_setlist(std::move(copy.titles), std::move(copy.start_times), ctx.state->frame_rate.load());
        !posted)
        std::fprintf(stderr, "%s\n", posted.error().c_str());
}

void register_subscribers(bus::Mediator& bus, std::shared_ptr<SubscriberContext> ctx) {
    bus.subscribe_numeric(msg::kEventSelectLiveDeck,
                          [ctx](std::uint32_t p, double v) { on_select_live_deck_event(*ctx, p, v); });
    bus.subscribe_numeric(msg::kEventSelectTimecodeBDeck,
                          [ctx](std::uint32_t p, double v) { on_select_timecode_b_deck_event(*ctx, p, v); });
    bus.subscribe_numeric(msg::kEventOnAir, [ctx](std::uint32_t p, double v) { on_live_changed_event(*ctx, p, v); });
    bus.subscribe_string(msg::kEventRecordCue,
                         [ctx](std::uint32_t d, std::string t) { record_cue_for_deck(*ctx, d, std::move(t)); });
    bus.subscribe_string(msg::kEventAddToSetlist,
                         [ctx](std::uint32_t d, std::string t) { on_add_to_setlist_event(*ctx, d, std::move(t)); });
}

}  // namespace nv::deck
