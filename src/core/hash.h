#pragma once
// Hex and digest helpers shared by the caches, the YRP records and the web server.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nv::core {

using Md5Digest = std::array<std::uint8_t, 16>;
using Sha256Digest = std::array<std::uint8_t, 32>;

std::string to_hex(std::span<const std::uint8_t> bytes);  // lowercase
std::optional<std::vector<std::uint8_t>> from_hex(std::string_view text);

Md5Digest md5(std::span<const std::uint8_t> bytes);
Md5Digest md5(std::string_view text);
Sha256Digest sha256(std::span<const std::uint8_t> bytes);
Sha256Digest sha256(std::string_view text);

// The cache key of a track: lowercase hex of the MD5 of its title.
std::string md5_hex(std::string_view text);

// True when `key` is exactly 32 lowercase hex digits (safe to use as a file name).
bool is_cache_key(std::string_view key);

}  // namespace nv::core
