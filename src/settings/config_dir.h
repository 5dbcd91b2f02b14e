#pragma once
// Where the program keeps its files.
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

// Creates <config> (mode 0700; an existing one of ours loses its group and other bits) with its
// sub-folders cache, scripts, backups and logs. Every sub-folder is tried; the error names the
// first that failed. Returns <config>.
std::expected<std::filesystem::path, std::string> ensure_config_dir();
std::expected<void, std::string> ensure_config_dir_at(const std::filesystem::path& dir);
// Only <config> and the one sub-folder, for a reader that needs no other (a stray file where
// another sub-folder belongs does not stop it).
std::expected<void, std::string> ensure_config_subdir_at(const std::filesystem::path& dir, std::string_view sub);

// Moves a file the program cannot read aside as "<name>.invalid-<UTC stamp>" so that the next
// write does not destroy it; returns the new path.
std::expected<std::filesystem::path, std::string> move_aside_invalid(const std::filesystem::path& path);
// The same, logged at WARN: "<what> moved aside to <new path>: <reason>" (or why it could not be).
void move_aside_logged(const std::filesystem::path& path, std::string_view what, std::string_view reason);

}  // namespace nv::settings
