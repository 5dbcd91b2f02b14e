#pragma once
// The two values that name this rig to the relay and survive restarts: the room code that
// viewers type (and that names the room's relay host) and the 16-byte sender identity. Both
// live as small private files in the configuration folder.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace nv::relay {

using SenderId = std::array<std::uint8_t, 16>;
using ConfigDir = std::optional<std::filesystem::path>;
// Fills the span with random bytes.
using RandomSource = std::function<void(std::span<std::uint8_t>)>;

// The operating system's cryptographic random source.
void os_random(std::span<std::uint8_t> out);

inline constexpr std::string_view kRoomCodeFile = "ambrel_code.txt";
inline constexpr std::string_view kSenderIdFile = "ambrel_sender_id";

// Eight decimal digits, each uniform (bytes of 250 and above are drawn again).
std::string new_room_code(const RandomSource& random = os_random);

// A code that may name a host: one DNS label (1 to 63 ASCII letters, digits or hyphens).
bool is_usable_room_code(std::string_view code);

// The saved code, or a new one saved in its place (always a new one with `regenerate`). Never
// fails: problems are logged; the empty text when there is no configuration folder.
std::string load_or_create_room_code(const ConfigDir& config, bool regenerate, const RandomSource& random = os_random);

// The saved identity, or a new one saved in its place (used for this run only when it cannot
// be saved, or when there is no configuration folder).
SenderId resolve_sender_id(const ConfigDir& config, const RandomSource& random = os_random);

}  // namespace nv::relay
