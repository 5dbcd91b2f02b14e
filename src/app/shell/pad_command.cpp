#include "app/shell/pad_command.h"

#include "core/log.h"
#include "core/msgpack_writer.h"
#include "settings/state_file.h"

namespace nv::shell {
namespace {

std::string dotted(std::uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> encode_pad_command(std::string_view action, std::uint8_t number,
                                                                         std::uint8_t player) {
    auto body = core::msgpack::encode([&](core::msgpack::Writer& w) {
        w.array_header(3);
        w.str(action);
        w.uint(number);
        w.uint(player);
    });
    if (!body) return std::unexpected(body.error().message);
    std::vector<std::uint8_t> datagram;
    datagram.reserve(body->size() + 1);
    datagram.push_back(0x04);
    datagram.insert(datagram.end(), body->begin(), body->end());
    return datagram;
}

void send_pad_command(const deck::SharedDeckState& decks, core::Sender<msg::NetworkCommand>& network,
                      const std::string& action, int deck, int number) {
    if (deck < 1 || deck > 6) return;
    const auto pair = decks.deck_records[static_cast<std::size_t>(deck - 1)].pair.load();
    std::uint32_t address = pair.sender;
    if (address == 0) {
        log::info(log::kApp, "Not sending command '{}' to deck {}: no source is assigned", action, deck);
        return;
    }
    // The local shared-memory sender listens on this host.
    if (address == settings::kLocalSource) address = 0x7F000001;
    auto datagram = encode_pad_command(action, static_cast<std::uint8_t>(number & 0xFF), pair.player);
    if (!datagram) {
        log::error(log::kApp, "Error serializing command packet: {}", datagram.error());
        return;
    }
    const std::string host = dotted(address);
    if (auto sent = network.send(msg::cmd::SendUdp{host, kPadCommandPort, std::nullopt, std::move(*datagram)}); !sent) {
        log::error(log::kApp, "Error sending command packet: {}", "the network thread has stopped");
        return;
    }
    log::info(log::kApp, "Sent command '{}' to deck {} at {}", action, deck, host);
}

}  // namespace nv::shell
