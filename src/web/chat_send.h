#pragma once
// The program's end of the LAN chat: sending what the operator types (to everyone on every
// interface, or to one YRP sender), taking in what arrives, and the rows of the chat window.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "web/chat_state.h"

namespace nv::web {

struct ChatRgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const ChatRgb&) const = default;
};

// A row of the chat window's message list.
struct ChatMessage {
    std::string sender, message, time;
    ChatRgb color;
    bool operator==(const ChatMessage&) const = default;
};

// The chat window, while it is open and shows the program's own rows.
class ChatWindowPort {
public:
    virtual ~ChatWindowPort() = default;
    virtual void replace_rows(std::vector<ChatMessage> rows) = 0;
    virtual void append_row(ChatMessage row) = 0;
};

// The 10 colours of the chat, "#rrggbb".
extern const std::array<std::string_view, 10> kChatPalette;

ChatMessage chat_row_from_message(const ChatPlaintext& line);

struct ChatInterface {
    std::uint32_t address = 0;    // IPv4, host order
    std::uint32_t broadcast = 0;  // where the "broadcast" send goes
    bool operator==(const ChatInterface&) const = default;
};
struct InterfaceAddress {
    std::uint32_t address = 0, netmask = 0;
};
// Running, IPv4, not 127.x, each address once, in enumeration order.
std::vector<InterfaceAddress> list_chat_addresses();
// `listen_ip` names one of them: only that one; otherwise all.
std::vector<ChatInterface> select_chat_interfaces(std::string_view listen_ip,
                                                  const std::vector<InterfaceAddress>& addresses);

struct ChatSendOptions {
    std::uint16_t group_port = 3650;   // everyone: 239.0.0.1 and each broadcast address
    std::uint16_t server_port = 7000;  // one YRP sender
    // The interfaces to use; the machine's own when empty.
    std::function<std::vector<InterfaceAddress>()> addresses;
    // <config>/chat_log.csv when empty.
    std::function<std::optional<std::filesystem::path>()> log_path;
};

// Sends one message; every outcome goes to the log, the history and the window. `color` is the
// chosen chat colour ("" for none).
void chat_send(SharedChatState& chat, std::string_view channel, std::string_view sender, std::string_view message,
               std::string_view color, ChatWindowPort* window, const ChatSendOptions& options = {});

// A "chat" packet's `Data` that reached the program (LAN or browser) from `source` (IPv4, host
// order; 0 for the web viewers): at most kChatMessagesPerSenderPerSecond are taken from each.
void chat_receive(SharedChatState& chat, std::uint32_t source, std::span<const std::uint8_t> data,
                  ChatWindowPort* window, const ChatSendOptions& options = {});

}  // namespace nv::web
