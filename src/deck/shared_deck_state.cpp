#include "deck/shared_deck_state.h"

namespace nv::deck {

SharedDeckState::SharedDeckState() {
    for (std::size_t i = 0; i < kDeckCount; ++i) deck_records[i].player = static_cast<std::uint8_t>(i + 1);
}

std::uint8_t SharedDeckState::effective_deck_count() const {
    const std::uint8_t n = deck_count.load();
    if (n == 0) return 1;
    return n > kDeckCount ? static_cast<std::uint8_t>(kDeckCount) : n;
}

std::string SharedDeckState::title_of(std::uint32_t deck) const {
    if (deck < 1 || deck > kDeckCount) return {};
    return deck_titles[deck - 1].read();
}

}  // namespace nv::deck
