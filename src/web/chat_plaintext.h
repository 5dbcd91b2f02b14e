#pragma once
// One chat line: what travels encrypted to everyone, what the history and the chat log hold.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace nv::web {

struct ChatPlaintext {
    std::string sender;
    std::string message;
    std::uint64_t timestamp = 0;       // Unix seconds, UTC
    std::optional<std::string> color;  // "#rrggbb"
    bool operator==(const ChatPlaintext&) const = default;
};

// {sender, message, timestamp[, color]} as a map of 3 or 4 entries.
std::expected<std::vector<std::uint8_t>, std::string> serialize_chat_plaintext(const ChatPlaintext& p);
// The map (any key order, unknown keys skipped, "color" optional) or the array form.
std::expected<ChatPlaintext, std::string> deserialize_chat_plaintext(std::span<const std::uint8_t> bytes);

}  // namespace nv::web
