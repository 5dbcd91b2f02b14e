#pragma once
// What this process knows of a workbook file beyond its bytes, by path: where rows whose key the
// reader changed came from (for the next write to keep what a person added to them), and what a
// write let go of a person's additions, for the windows to tell them.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "project/ods.h"

namespace nv::project {

// What a person added that a write let go of (rows the program no longer writes, cells past what a
// rewrite keeps), with the copy of the file kept in backups/ before that write.
struct DroppedAdditions {
    std::filesystem::path backup;    // the file as it was before the write
    std::vector<std::string> lines;  // what went, as logged
    // One text to show: what went and where the copy is.
    std::string text() const;
};

// The last write of `path` that let additions go, if any since clear_dropped_additions.
std::optional<DroppedAdditions> dropped_additions(const std::filesystem::path& path);
void note_dropped_additions(const std::filesystem::path& path, DroppedAdditions dropped);
void clear_dropped_additions(const std::filesystem::path& path);

// New key -> where its row was in the file as read, for one sheet.
using RowOrigins = std::map<std::string, ods::RowOrigin, std::less<>>;
// The origins after the cues' Ids changed at once by `renumbered` (the Id a row was read with, the
// one the program gives it): each goes to its new Id, none waiting on another's to move first.
RowOrigins renumbered_origins(RowOrigins origins,
                              const std::vector<std::pair<std::uint32_t, std::uint32_t>>& renumbered);
// Kept when the file is read; valid for the rows of that file until a write replaces the sheet.
void note_row_origins(const std::filesystem::path& path, std::string_view sheet, RowOrigins origins);
// The origins noted for a sheet of `path`, left in place (a write may fail).
RowOrigins row_origins(const std::filesystem::path& path, std::string_view sheet);
// After a write replaced the sheet: its rows are where the write put them.
void forget_row_origins(const std::filesystem::path& path, std::string_view sheet);

}  // namespace nv::project
