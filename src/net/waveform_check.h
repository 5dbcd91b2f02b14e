#pragma once
// The relay's per-scan look at the six decks' cached waveform files (async/waveform_files.h
// holds what it reports), and the cache reads the network thread makes. Runs on the blocking
// pool; keeps no state between runs.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "async/waveform_files.h"

namespace nv::net {

// The cache folder inside the configuration directory; none when the user's configuration
// folder cannot be found.
std::optional<std::filesystem::path> default_waveform_cache_dir();

std::expected<std::vector<std::uint8_t>, std::string> read_file_bytes(const std::filesystem::path& path);

async::WaveformCheckResult check_deck_waveform_files(std::vector<std::string> deck_texts,
                                                     std::vector<async::DeckWaveformEntry> previous,
                                                     std::uint64_t revision,
                                                     const std::optional<std::filesystem::path>& cache_dir);

inline async::WaveformCheckResult check_deck_waveform_files(std::vector<std::string> deck_texts,
                                                            std::vector<async::DeckWaveformEntry> previous,
                                                            std::uint64_t revision) {
    return check_deck_waveform_files(std::move(deck_texts), std::move(previous), revision,
                                     default_waveform_cache_dir());
}

}  // namespace nv::net
