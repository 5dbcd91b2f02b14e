#pragma once
// What one look at the six decks' cached waveform files reports to the relay: which exist,
// which changed, and for changed ones the bytes, digests and a fresh revision. The network
// runtime makes these (net/waveform_check.h); the relay client uploads them.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/hash.h"

namespace nv::async {

struct WaveformUpload {
    std::string name;        // lowercase hex MD5 of the deck text; the file's base name
    std::string content_id;  // lowercase hex of the first 8 bytes of the file's SHA-256
    std::shared_ptr<const std::vector<std::uint8_t>> data;
    core::Md5Digest md5{};
    core::Sha256Digest sha256{};
    double pixels_per_second = 0;
    std::uint64_t revision = 0;
};

struct FileStamp {
    std::filesystem::file_time_type modified;
    std::uint64_t size = 0;
    bool operator==(const FileStamp&) const = default;
};

struct DeckWaveformEntry {
    std::optional<FileStamp> stamp;
    std::string text;
    std::shared_ptr<const WaveformUpload> upload;
};

struct WaveformCheckResult {
    std::vector<DeckWaveformEntry> entries;  // always six, decks 1 to 6
    std::uint64_t revision = 0;
};

inline constexpr std::size_t kWaveformDecks = 6;

}  // namespace nv::async
