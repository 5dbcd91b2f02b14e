#pragma once
// The one chat state of the process: the keys, the nonces already seen (so a message that arrives
// twice, or comes back after we sent it, shows once), this run's lines and where to send.
#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/channel.h"
#include "msg/network_command.h"
#include "web/chat_cipher.h"
#include "web/chat_plaintext.h"

namespace nv::web {

using Nonce = std::array<std::uint8_t, kNonceBytes>;
inline constexpr std::size_t kRememberedNonces = 512;

struct ChatState {
    std::optional<ChatKey> server_cipher;
    std::deque<Nonce> nonce_order;  // oldest first
    std::set<Nonce> seen_nonces;
    ChatKey lan_cipher;
    std::vector<ChatPlaintext> history;
    std::string listen_ip;
    core::Sender<msg::NetworkCommand> network;
    bool lan_unencrypted = true;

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
