#pragma once
// The workbook's backups/ folder: copies kept before a write lets something go, a file that could
// not be read, a save merged from elsewhere. Bounded: past kMaxBackups copies or kMaxBackupBytes
// the oldest go, each named in the log.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace nv::project {

inline constexpr std::size_t kMaxBackups = 50;
inline constexpr std::uint64_t kMaxBackupBytes = 512ull << 20;

// A free name for a copy of `workbook` of `kind` in the backups folder beside it (made when
// missing): "project-<kind>-<local stamp>[-n].ods".
std::expected<std::filesystem::path, std::string> free_backup_path(const std::filesystem::path& workbook,
                                                                   std::string_view kind);

// Writes `bytes` as a copy of `kind` (mode 0600), then prunes; returns where it went.
std::expected<std::filesystem::path, std::string> keep_backup(const std::filesystem::path& workbook,
                                                              std::string_view kind, std::string_view bytes);

// Removes the oldest copies past the bounds, never `keep`; logs each one removed.
void prune_backups(const std::filesystem::path& workbook, const std::filesystem::path& keep = {});

}  // namespace nv::project
