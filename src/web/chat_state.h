#pragma once
// The one chat state of the process: the keys, the nonces already seen (so a message that arrives
// twice, or comes back after we sent it, shows once), this run's lines and where to send.
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/channel.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/rate_window.h"
#include "msg/network_command.h"
#include "web/chat_cipher.h"
#include "web/chat_plaintext.h"

namespace nv::web {

using Nonce = std::array<std::uint8_t, kNonceBytes>;
inline constexpr std::size_t kRememberedNonces = 512;

// Anyone on the LAN can seal a valid message with the default key, so what a flood may cost is
// capped: the texts kept (the page's own limits), this run's history, the chat log's size (it
// then rotates once, to chat_log.1.csv) and the messages taken from each sender a second.
inline constexpr std::size_t kChatMessageChars = 500;
inline constexpr std::size_t kChatSenderChars = 32;
inline constexpr std::size_t kChatHistoryRows = 1000;
inline constexpr std::uint64_t kChatLogRotateBytes = 16 * 1024 * 1024;
inline constexpr std::uint32_t kChatMessagesPerSenderPerSecond = 10;

// Received chat: messages taken per sender (the address it came from), and the lines about bad
// data, one per kind every 10 s with the count held back.
struct ChatIntake {
    core::RateWindow<std::uint32_t> per_sender{kChatMessagesPerSenderPerSecond};
    log::RateLimit too_short, undecryptable, undecodable, over_rate;
};

struct ChatState {
    std::optional<ChatKey> server_cipher;
    std::deque<Nonce> nonce_order;  // oldest first
    std::set<Nonce> seen_nonces;
    ChatKey lan_cipher;
    std::deque<ChatPlaintext> history;  // the last kChatHistoryRows lines of this run
    std::string listen_ip;
    core::Sender<msg::NetworkCommand> network;
    bool lan_unencrypted = true;
    std::uint64_t log_rotate_bytes = kChatLogRotateBytes;
    std::unique_ptr<ChatIntake> intake = std::make_unique<ChatIntake>();
    const core::Clock* clock = &core::system_clock();

    // The all-zero LAN key still talks to peers without a key, but nothing is private.
    bool unencrypted() const { return lan_unencrypted; }
};

// The state behind its one lock, shared by the chat window, the receive path and Apply.
struct SharedChatState {
    std::mutex mutex;
    ChatState state;
};

// Built at start-up from the Encryption Key and the `ip` setting.
ChatState make_chat_state(std::optional<std::string_view> encryption_key, std::string listen_ip,
                          core::Sender<msg::NetworkCommand> network);
// Apply: new keys and filter; the nonces and the history stay.
void rekey_chat_state(ChatState& state, std::optional<std::string_view> encryption_key, std::string listen_ip);

void remember_nonce(ChatState& state, const Nonce& nonce);

// Decrypts, decodes and de-duplicates the `Data` of a received "chat" packet.
std::optional<ChatPlaintext> chat_decode(ChatState& state, std::span<const std::uint8_t> data);

// 0x05 followed by the "chat" `YrpDataPacket` around the payload; nothing after an ERROR line.
std::optional<std::vector<std::uint8_t>> encode_chat_envelope(std::vector<std::uint8_t> payload);

// Seconds since 1970 from the system clock; 0 (after an ERROR line) when the clock is earlier.
std::uint64_t unix_now_secs();

}  // namespace nv::web
