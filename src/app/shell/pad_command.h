#pragma once
// The control pad's transport command to a deck's YRP sender: one datagram to port 7000, the
// kind byte 0x04 then the MessagePack array [action id, number, player].
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/channel.h"
#include "deck/shared_deck_state.h"
#include "msg/network_command.h"

namespace nv::shell {

inline constexpr std::uint16_t kPadCommandPort = 7000;

std::expected<std::vector<std::uint8_t>, std::string> encode_pad_command(std::string_view action, std::uint8_t number,
                                                                         std::uint8_t player);

// Sends the pad's command for deck 1-6 to the sender assigned to it; a deck with no sender gets
// nothing (the datagram would go to this host's 0.0.0.0).
void send_pad_command(const deck::SharedDeckState& decks, core::Sender<msg::NetworkCommand>& network,
                      const std::string& action, int deck, int number);

}  // namespace nv::shell
