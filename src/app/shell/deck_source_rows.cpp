#include "app/shell/deck_source_rows.h"

#include "deck/deck_commands.h"
#include "deck/quiet_deck.h"

namespace nv::shell {

namespace {
using controller::AppBridge;
constexpr std::size_t kDecks = 6;

std::int64_t unix_now() { return deck::unix_seconds(core::system_clock()); }
}  // namespace

DeckSourceRows::DeckSourceRows(std::vector<Weak<controller::AppBridge>> bridges,
                               std::shared_ptr<const deck::SharedDeckState> decks)
    : bridges_(std::move(bridges)), decks_(std::move(decks)), started_(unix_now()) {
    view_.selection.assign(kDecks, -1);
    view_.selection_changed = [this](std::size_t index) { show_selection(index); };
    if (!decks_) return;
    heard_timer_.setInterval(500);
    QObject::connect(&heard_timer_, &QTimer::timeout, [this] { show_heard(unix_now()); });
    heard_timer_.start();
}

void DeckSourceRows::seed_players(const settings::PersistentState& state) {
    for (int deck = 1; deck <= static_cast<int>(kDecks); ++deck) set_player(deck, state.player_of(deck));
}

void DeckSourceRows::set_player(int deck, int player) {
    if (deck < 1 || deck > static_cast<int>(kDecks)) return;
    // A player the picker does not offer shows as no choice, never as another player.
    const int row = player - 1;
    for (const auto& weak : bridges_)
        if (auto* bridge = weak.get())
            if (auto* state = bridge->deck(deck - 1)) state->set_player_index(row);
}

void DeckSourceRows::offer(const std::vector<std::string>& sources) {
    view_.offered = sources;
    QStringList texts;
    for (const auto& s : sources) texts << QString::fromStdString(s);
    for (const auto& weak : bridges_)
        if (auto* bridge = weak.get()) bridge->set_filter_choices(texts);
}

void DeckSourceRows::select(std::size_t index, int position) {
    if (index >= view_.selection.size()) return;
    view_.selection[index] = position;
    show_selection(index);
}

void DeckSourceRows::show(const SourceChange& change) {
    show_pair(change.deck, change.pair);
    if (change.partner) show_pair(*change.partner, change.partner_pair);
    if (decks_) show_heard(unix_now());
}

void DeckSourceRows::show_pair(int deck, DeckPair pair) {
    set_player(deck, pair.player);
    if (deck < 1 || deck > static_cast<int>(kDecks)) return;
    const int row = pair.sender == 0 ? -1 : deck::source_row(view_.offered, pair.sender).value_or(-1);
    select(static_cast<std::size_t>(deck - 1), row);
}

void DeckSourceRows::show_heard(std::int64_t now) {
    if (!decks_) return;
    for (std::size_t i = 0; i < kDecks; ++i) {
        show_source(i);
        // The deck's own player is what it hears: a sender playing on with that player gone is quiet.
        const QString note = QString::fromStdString(deck::deck_heard_note(*decks_, i, now, started_));
        for (const auto& weak : bridges_)
            if (auto* bridge = weak.get())
                if (auto* state = bridge->deck(static_cast<int>(i))) state->set_heard_note(note);
    }
}

void DeckSourceRows::show_selection(std::size_t index) {
    if (index >= view_.selection.size()) return;
    show_source(index);
    for (const auto& weak : bridges_)
        if (auto* bridge = weak.get())
            if (auto* state = bridge->deck(static_cast<int>(index))) state->set_filter_index(view_.selection[index]);
}

void DeckSourceRows::show_source(std::size_t index) {
    if (!decks_ || index >= kDecks) return;
    const std::uint32_t sender = decks_->deck_records[index].pair.load().sender;
    const QString text = sender == 0 ? QString() : QString::fromStdString(deck::source_text(sender));
    for (const auto& weak : bridges_)
        if (auto* bridge = weak.get())
            if (auto* state = bridge->deck(static_cast<int>(index))) state->set_source_text(text);
}

std::vector<Weak<AppBridge>> source_row_bridges(const WindowSet& set) {
    std::vector<Weak<AppBridge>> bridges{set.weak_bridge(WindowId::Main)};
    for (std::size_t i = 0; i < kDeckWindowCount; ++i) bridges.push_back(set.weak_bridge(deck_window_id(i)));
    return bridges;
}

std::shared_ptr<DeckSourceRows> make_deck_source_rows(WindowSet& set, const settings::PersistentState& state,
                                                      std::shared_ptr<const deck::SharedDeckState> decks) {
    auto rows = std::make_shared<DeckSourceRows>(source_row_bridges(set), std::move(decks));
    rows->seed_players(state);
    // Each picker names its deck's saved sender from the start, before any sender is heard.
    rows->show_heard(unix_now());
    return rows;
}

}  // namespace nv::shell
