#pragma once
// The relay's per-scan look at the six decks' cached waveform files: which exist, which
// changed, and for changed ones the bytes, digests and a fresh revision. Runs on the
// blocking pool; keeps no state between runs.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/hash.h"

namespace nv::net {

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

// The cache folder inside the configuration directory; none when the user's configuration
// folder cannot be found.
std::optional<std::filesystem::path> default_waveform_cache_dir();

std::expected<std::vector<std::uint8_t>, std::string> read_file_bytes(const std::filesystem::path& path);

WaveformCheckResult check_deck_waveform_files(std::vector<std::string> deck_texts,
                                              std::vector<DeckWaveformEntry> previous, std::uint64_t revision,
                                              const std::optional<std::filesystem::path>& cache_dir);

inline WaveformCheckResult check_deck_waveform_files(std::vector<std::string> deck_texts,
                                                     std::vector<DeckWaveformEntry> previous, std::uint64_t revision) {
    return check_deck_waveform_files(std::move(deck_texts), std::move(previous), revision,
                                     default_waveform_cache_dir());
}

}  // namespace nv::net
