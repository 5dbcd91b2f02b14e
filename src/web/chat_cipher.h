#pragma once
// The chat keys made from the Encryption Key setting, and AES-GCM over the chat payload
// (12-byte nonce, ciphertext, 16-byte tag; no additional data).
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nv::web {

inline constexpr std::size_t kNonceBytes = 12;
inline constexpr std::size_t kTagBytes = 16;

// An AES key of 16, 24 or 32 bytes (AES-128/192/256-GCM).
struct ChatKey {
    std::vector<std::uint8_t> bytes;
    bool operator==(const ChatKey&) const = default;
};

struct ChatCipher {
    ChatKey lan;                    // for everyone: the first 32 bytes of the key, zero-filled to 32
    std::optional<ChatKey> server;  // for one YRP sender: the key itself when it is 16, 24 or 32 bytes
    bool unencrypted = true;        // no key material: the all-zero LAN key
};

// Cannot fail; absent and empty behave alike.
ChatCipher make_chat_cipher(std::optional<std::string_view> key_material);

// Payload = a fresh random nonce, the ciphertext and the tag.
std::expected<std::vector<std::uint8_t>, std::string> chat_encrypt(const ChatKey& key,
                                                                   std::span<const std::uint8_t> plaintext);
// `payload` holds at least the nonce and the tag; the error is the cipher's text.
std::expected<std::vector<std::uint8_t>, std::string> chat_decrypt(const ChatKey& key,
                                                                   std::span<const std::uint8_t> payload);

}  // namespace nv::web
