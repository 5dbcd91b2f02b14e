#pragma once
// What a write of a workbook keeps of a person's additions beyond our columns: where rows whose
// key the reader or a merge changed came from (for the write to keep what was added to them), and
// what a write let go of them, for the windows to tell.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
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

// New key -> where its row was in the file as read, for one sheet.
using RowOrigins = std::map<std::string, ods::RowOrigin, std::less<>>;
// The origins of a file's sheets, by ods::sheet_name_key.
using SheetOrigins = std::map<std::string, RowOrigins, std::less<>>;
// The origins after the cues' Ids changed at once by `renumbered` (the Id a row was read with, the
// one the program gives it): each goes to its new Id, none waiting on another's to move first.
RowOrigins renumbered_origins(RowOrigins origins,
                              const std::vector<std::pair<std::uint32_t, std::uint32_t>>& renumbered);

}  // namespace nv::project
