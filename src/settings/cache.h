#pragma once
// Emptying and bounding the cache folder, and the per-cue script file name.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace nv::settings {

struct ClearCacheResult {
    std::uint32_t removed = 0;
    std::uint32_t failed = 0;
};

// Removes every entry directly inside <config>/cache (sub-folders with their contents; links
// themselves, never what they point to) and logs the outcome. Nothing when the folder is
// missing or there is no configuration directory.
std::optional<ClearCacheResult> clear_cache();
std::optional<ClearCacheResult> clear_cache_in(const std::optional<std::filesystem::path>& config_dir);

// Bounds on the track cache. A waveform is up to a few MiB and a beatgrid or cue file a few KiB,
// so 512 MiB keeps the waveforms of well over a hundred tracks (several nights of sets) and 5,000
// files the small files of well over a thousand.
struct CacheCaps {
    std::uintmax_t max_bytes = std::uintmax_t{512} << 20;
    std::size_t max_files = 5000;
};

struct CacheTrimResult {
    std::size_t removed = 0;
    std::uintmax_t removed_bytes = 0;
};

// Records a cache file just written ("<32 lowercase hex>.rwf", ".bg" or ".cues" in a cache folder)
// and removes the least recently used of the others until the folder is within `caps`; the file
// just written always stays. Only regular files named as ours are counted or removed, never links
// or anything else. A running index per folder keeps this cheap: the folder is read on first use
// and again at most every few minutes.
CacheTrimResult note_cache_file_stored(const std::filesystem::path& file, const CacheCaps& caps = {});

// Marks a cache file as just read, so trimming keeps it ahead of files not used since.
void note_cache_file_used(const std::filesystem::path& file);

// <config>/scripts/script_<cue id>.lua; nothing without a configuration directory.
std::optional<std::filesystem::path> script_file_path(std::int32_t cue_id);

}  // namespace nv::settings
