#pragma once
// Where the program keeps its files, and the helpers every file writer shares.
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace nv::settings {

// <config>: $XDG_CONFIG_HOME/NembraViewerPro (else ~/.config/NembraViewerPro); nothing when
// neither variable names a folder. Only computes the path.
std::optional<std::filesystem::path> user_config_dir();

// Creates <config> (mode 0700, tightened when it exists with wider bits and is ours) with its
// sub-folders cache, scripts, backups and logs. Returns <config>.
std::expected<std::filesystem::path, std::string> ensure_config_dir();
std::expected<void, std::string> ensure_config_dir_at(const std::filesystem::path& dir);

// "<name>.<pid>.<counter>.tmp" beside the target; the process-wide counter starts at 0.
std::filesystem::path temp_sibling_path(const std::filesystem::path& target);

// Writes the whole content to temp_sibling_path(target), flushes it to disk and renames it over
// the target, so readers see either the old or the complete new file. On any failure the
// temporary file is removed and the target is left as it was.
std::expected<void, std::string> write_file_replacing(const std::filesystem::path& target, std::string_view content,
                                                      mode_t mode = 0644);

// Reads a whole file; `missing` is set when it does not exist. Files above max_bytes are refused.
struct ReadError {
    bool missing = false;
    std::string text;
};
std::expected<std::string, ReadError> read_text_file(const std::filesystem::path& path,
                                                     std::uintmax_t max_bytes = 64u << 20);

// Moves a file the program cannot read aside as "<name>.invalid-<UTC stamp>" so that the next
// write does not destroy it; returns the new path.
std::expected<std::filesystem::path, std::string> move_aside_invalid(const std::filesystem::path& path);
// The same, logged at WARN: "<what> moved aside to <new path>: <reason>" (or why it could not be).
void move_aside_logged(const std::filesystem::path& path, std::string_view what, std::string_view reason);

}  // namespace nv::settings
