#include "deck/quiet_deck.h"

#include <fmt/format.h>

#include <ctime>

#include "deck/deck_commands.h"

namespace nv::deck {

std::int64_t unix_seconds(const core::Clock& clock) {
    return std::chrono::duration_cast<std::chrono::seconds>(clock.system_now().time_since_epoch()).count();
}

std::string not_heard_text(std::string_view source, int player, std::optional<std::int64_t> heard, std::int64_t now,
                           std::int64_t since) {
    if (source.empty() || now - (heard ? *heard : since) < kQuietSeconds) return {};
    const std::string pair = fmt::format("{} / {}: not heard ", source, player);
    if (!heard) return pair + "yet";
    const std::time_t t = static_cast<std::time_t>(*heard);
    std::tm local{};
    if (!::localtime_r(&t, &local)) return pair + "for a while";
    return fmt::format("{}since {:02}:{:02}:{:02}", pair, local.tm_hour, local.tm_min, local.tm_sec);
}

std::string deck_heard_note(const SharedDeckState& state, std::size_t index, std::int64_t now, std::int64_t since) {
    if (index >= kDeckCount) return {};
    const auto pair = state.deck_records[index].pair.load();
    if (pair.sender == 0) return {};
    return not_heard_text(source_text(pair.sender), pair.player, state.heard_pairs.last(pair, now), now, since);
}

namespace {
std::optional<std::string> quiet_note(const SharedDeckState& state, std::uint32_t deck, std::int64_t now) {
    if (deck < 1 || deck > kDeckCount) return std::nullopt;
    // A pair never heard gives no first seconds here: the deck has no position of its own at all.
    std::string note = deck_heard_note(state, deck - 1, now, now - kQuietSeconds);
    if (note.empty()) return std::nullopt;
    return note;
}
}  // namespace

std::optional<std::string> quiet_cue_refusal(const SharedDeckState& state, std::uint32_t deck, std::int64_t now) {
    const auto note = quiet_note(state, deck, now);
    if (!note) return std::nullopt;
    return fmt::format("No cue recorded on deck {}: its player is not heard, so its position stands still ({})", deck,
                       *note);
}

std::optional<std::string> quiet_setlist_refusal(const SharedDeckState& state, std::uint32_t deck, std::int64_t now) {
    const auto note = quiet_note(state, deck, now);
    if (!note) return std::nullopt;
    return fmt::format("Deck {}'s track not added to the setlist: its player is not heard, so it may play another ({})",
                       deck, *note);
}

}  // namespace nv::deck
