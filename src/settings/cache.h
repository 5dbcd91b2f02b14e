#pragma once
// Emptying the cache folder, and the per-cue script file name.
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

// <config>/scripts/script_<cue id>.lua; nothing without a configuration directory.
std::optional<std::filesystem::path> script_file_path(std::int32_t cue_id);

}  // namespace nv::settings
