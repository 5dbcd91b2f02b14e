#pragma once
// A project workbook that could not be read when the program started is the person's file, not
// ours to replace: while it is held, every writer of this process refuses to touch it, until the
// person chooses to replace it. Paths are compared after resolving links and "..".
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace nv::project {

// The path a workbook is known by in this process: links and ".." resolved.
std::filesystem::path workbook_key(const std::filesystem::path& path);

// Holds `path`; `cause` is why it could not be read.
void hold_workbook(const std::filesystem::path& path, std::string cause);
void release_workbook(const std::filesystem::path& path);
// The cause given when `path` was held; nothing when it is not held.
std::optional<std::string> held_workbook_cause(const std::filesystem::path& path);
// The writers' refusal of a held file, naming it and its cause.
std::string held_workbook_text(const std::filesystem::path& path, const std::string& cause);

// The replacing write of every export a person points at a file of their choice: a held
// workbook is refused with held_workbook_text and left as it is; else write_file_replacing.
std::expected<void, std::string> write_unless_held(const std::filesystem::path& path, std::string_view content,
                                                   platform::FileMode mode = 0644);

}  // namespace nv::project
