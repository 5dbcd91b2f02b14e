#pragma once
// The main window's source, mixer and layout choices: each updates the running state; the state
// saver writes state.json after the change, and the layout choice writes settings.json at once.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/shared_records.h"
#include "deck/shared_deck_state.h"

namespace nv::app {

// "Local" → the local sender's id; otherwise a complete dotted quad (no leading zeros, at most
// 15 bytes), first octet most significant. Error text: "invalid IPv4 address syntax".
std::expected<std::uint32_t, std::string> parse_source_text(std::string_view text);

// The deck panels' offered source texts and each deck's selected row (−1: none of them).
struct DeckSourceView {
    std::vector<std::string> offered;
    std::vector<int> selection;
    std::function<void(std::size_t deck_index)> selection_changed;
};

struct StateHandlerContext {
    std::shared_ptr<deck::SharedDeckState> decks;
    std::shared_ptr<SharedState> state;
    std::shared_ptr<SharedSettings> settings;
    std::filesystem::path settings_path;
    DeckSourceView* view = nullptr;  // absent until the main window exists
};

void on_deck_filter_changed(StateHandlerContext& ctx, int deck, std::string_view text);
void on_mixer_filter_changed(StateHandlerContext& ctx, std::string_view text);
void on_mixer_assignment_changed(StateHandlerContext& ctx, int first, int chosen);
void on_layout_changed(StateHandlerContext& ctx, bool stacked);

}  // namespace nv::app
