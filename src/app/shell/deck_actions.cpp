#include "app/shell/deck_actions.h"

#include <QString>
#include <mutex>
#include <shared_mutex>

#include "app/shell/timecode_fields.h"
#include "app/state_handlers.h"
#include "deck/quiet_deck.h"
#include "project/sheet_limits.h"

namespace nv::shell {
namespace {

void publish(const DeckActionPorts& ports, msg::EventType event) {
    if (ports.publish) ports.publish(std::move(event));
}

void show_refusal(const DeckActionPorts& ports, const std::string& title, const std::string& text) {
    if (ports.dialogs) ports.dialogs->show_error(title, text, [] {});
}

bool is_deck(int deck) { return deck >= 1 && deck <= static_cast<int>(deck::kDeckCount); }

// A deck whose player is not heard stands where it was last heard: what Rec Cue or To Setlist
// would take from it belongs to that moment, not to this one.
template <typename Refusal>
std::optional<std::string> quiet(const DeckActionPorts& ports, int deck, Refusal refusal) {
    if (!ports.decks) return std::nullopt;
    return refusal(*ports.decks, static_cast<std::uint32_t>(deck), deck::unix_seconds(*ports.clock));
}

void store_assignment(settings::PersistentState& state, int deck, DeckPair pair) {
    const auto i = static_cast<std::size_t>(deck - 1);
    if (deck <= 4) {
        state.sources[i] = pair.sender;
        state.deck_assignments[i] = pair.player;
    } else {
        state.extra_sources[i - 4] = pair.sender;
        state.extra_deck_assignments[i - 4] = pair.player;
    }
}

}  // namespace

void select_live_deck(const DeckActionPorts& ports, int event_id, double value) {
    publish(ports, msg::NumericEvent{static_cast<std::uint32_t>(event_id), 0, value});
}

void live_toggled(const DeckActionPorts& ports, bool on) {
    publish(ports, msg::NumericEvent{msg::kEventOnAir, 0, on ? 1.0 : 0.0});
}

void record_cue(const DeckActionPorts& ports, int deck, const std::string& title) {
    if (const auto refused = quiet(ports, deck, deck::quiet_cue_refusal))
        return show_refusal(ports, "Cue not added", *refused);
    // The list adds to it on the bus, where nobody can be told; a full list is said here.
    if (ports.cuelist) {
        std::optional<std::string> refused;
        {
            std::unique_lock lock(ports.cuelist->lock);
            refused = ports.cuelist->manager.add_refusal(title);
        }
        if (refused) return show_refusal(ports, "Cue not added", project::cue_not_added_text(*refused));
    }
    publish(ports, msg::StringEvent{msg::kEventRecordCue, static_cast<std::uint32_t>(deck), title});
}

void add_deck_to_setlist(const DeckActionPorts& ports, int deck, const std::string& title) {
    if (title.empty()) return;
    if (const auto refused = quiet(ports, deck, deck::quiet_setlist_refusal))
        return show_refusal(ports, "Track not added", *refused);
    if (ports.setlist) {
        std::optional<std::string> refused;
        {
            std::lock_guard lock(ports.setlist->lock);
            refused = ports.setlist->manager.add_refusal(title);
        }
        if (refused) return show_refusal(ports, "Track not added", project::track_not_added_text(*refused));
    }
    publish(ports, msg::StringEvent{msg::kEventAddToSetlist, static_cast<std::uint32_t>(deck), title});
}

void add_setlist_entry(const DeckActionPorts& ports, const std::string& title, const std::string& hours,
                       const std::string& minutes, const std::string& seconds, const std::string& frames) {
    const std::string trimmed = QString::fromStdString(title).trimmed().toStdString();
    if (trimmed.empty() || !ports.setlist || !ports.decks) return;
    const double rate = ports.decks->frame_rate.load();
    const double start = timecode_to_seconds(hours, minutes, seconds, frames, rate);
    std::unique_lock lock(ports.setlist->lock);
    auto& manager = ports.setlist->manager;
    bool found = false;
    for (std::size_t i = 0; i < manager.titles.size() && i < manager.times.size(); ++i) {
        if (manager.titles[i] != trimmed) continue;
        manager.times[i] = start;
        found = true;
        break;
    }
    std::optional<std::string> refused;
    if (!found) {
        refused = manager.add_refusal(trimmed);
        if (!refused) manager.add_track(trimmed, start);
    }
    if (ports.setlist_rows) ports.setlist_rows(project::build_setlist_rows(manager.titles, manager.times, rate));
    lock.unlock();
    if (refused) show_refusal(ports, "Track not added", project::track_not_added_text(*refused));
}

void reload_deck(const DeckActionPorts& ports, int deck) {
    if (!is_deck(deck) || !ports.deck_command) return;
    ports.deck_command(msg::deck_command::ReloadDeck{static_cast<std::uint8_t>(deck)});
}

void toggle_deck_flag(const DeckActionPorts& ports, int deck) {
    if (ports.time_display)
        ports.time_display(msg::deck_command::ToggleDeckFlag{static_cast<std::uint8_t>(deck & 0xFF)});
}

bool project_name_changed(const DeckActionPorts& ports, const std::string& name) {
    if (auto refused = project::project_name_refusal(name)) {
        show_refusal(ports, "Name not changed", *refused);
        return false;
    }
    if (ports.state) {
        std::lock_guard lock(ports.state->mutex);
        ports.state->value.project_name = name;
    }
    if (ports.meta) {
        std::unique_lock lock(ports.meta->lock);
        ports.meta->project_name = name;
    }
    return true;
}

std::optional<SourceChange> bind_deck(const DeckActionPorts& ports, int deck, DeckPair pair) {
    if (!is_deck(deck) || !ports.decks) return std::nullopt;
    auto& records = ports.decks->deck_records;
    const auto index = static_cast<std::size_t>(deck - 1);
    const auto held = [&](std::size_t i) { return records[i].pair.load(); };
    const DeckPair old = held(index);
    SourceChange change{static_cast<std::uint8_t>(deck), pair, std::nullopt, {}};
    // Another sender's player with the same number is another feed: only the very pair counts.
    for (std::size_t other = 0; other < records.size() && old != pair; ++other) {
        if (other == index || held(other) != pair) continue;
        change.partner = static_cast<std::uint8_t>(other + 1);
        change.partner_pair = old;
        break;
    }
    // The swap is queued before the decks take their new pairs: the track that deck processing
    // shows for a deck's new pair then lands after it, not under it.
    if (change.partner && ports.deck_command)
        ports.deck_command(msg::deck_command::SwapDecks{change.deck, *change.partner});
    records[index].pair.store(pair);
    if (change.partner) records[*change.partner - 1u].pair.store(old);
    if (ports.state) {
        std::lock_guard lock(ports.state->mutex);
        store_assignment(ports.state->value, deck, pair);
        if (change.partner) store_assignment(ports.state->value, *change.partner, old);
    }
    return change;
}

std::optional<SourceChange> deck_source_selected(const DeckActionPorts& ports, int deck, int source) {
    if (!is_deck(deck) || !ports.decks) return std::nullopt;
    const auto player = static_cast<std::uint8_t>(source & 0xFF);
    // No sender numbers a player 0 and no picker shows one: a deck bound to it would hear nothing.
    if (player == 0) return std::nullopt;
    const auto held = ports.decks->deck_records[static_cast<std::size_t>(deck - 1)].pair.load();
    return bind_deck(ports, deck, {held.sender, player});
}

std::optional<SourceChange> deck_sender_selected(const DeckActionPorts& ports, int deck, std::string_view text) {
    const auto sender = app::parse_source_text(text);
    if (!sender || !is_deck(deck) || !ports.decks) return std::nullopt;
    const auto held = ports.decks->deck_records[static_cast<std::size_t>(deck - 1)].pair.load();
    return bind_deck(ports, deck, {*sender, held.player});
}

}  // namespace nv::shell
