#include "app/shell/deck_source_rows.h"

namespace nv::shell {

namespace {
using controller::AppBridge;
constexpr std::size_t kDecks = 6;
}  // namespace

DeckSourceRows::DeckSourceRows(std::vector<Weak<controller::AppBridge>> bridges) : bridges_(std::move(bridges)) {
    view_.selection.assign(kDecks, -1);
    view_.selection_changed = [this](std::size_t index) { show_selection(index); };
}

void DeckSourceRows::seed_players(const settings::PersistentState& state) {
    for (int deck = 1; deck <= static_cast<int>(kDecks); ++deck) set_player(deck, state.player_of(deck));
}

void DeckSourceRows::set_player(int deck, int player) {
    if (deck < 1 || deck > static_cast<int>(kDecks)) return;
    const int row = player <= 0 ? 0 : player - 1;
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

void DeckSourceRows::show_selection(std::size_t index) {
    if (index >= view_.selection.size()) return;
    for (const auto& weak : bridges_)
        if (auto* bridge = weak.get())
            if (auto* state = bridge->deck(static_cast<int>(index))) state->set_filter_index(view_.selection[index]);
}

std::vector<Weak<AppBridge>> source_row_bridges(const WindowSet& set) {
    std::vector<Weak<AppBridge>> bridges{set.weak_bridge(WindowId::Main)};
    for (std::size_t i = 0; i < kDeckWindowCount; ++i) bridges.push_back(set.weak_bridge(deck_window_id(i)));
    return bridges;
}

std::shared_ptr<DeckSourceRows> make_deck_source_rows(WindowSet& set, const settings::PersistentState& state) {
    auto rows = std::make_shared<DeckSourceRows>(source_row_bridges(set));
    rows->seed_players(state);
    return rows;
}

}  // namespace nv::shell
