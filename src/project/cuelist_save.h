#pragma once
// Saving the cue list into the project workbook while windows edit cues (the Cue List window
// closing, the cue editor moving to another track or closing): the list is copied under its read
// lock and written outside it, so the bus's record-cue, which waits for the write lock, never
// waits for the file.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "project/cuelist.h"

namespace nv::project {

// Why a sheet read cut short is not written back: "the stored "<sheet>" sheet holds more rows
// than could be read; it is kept as stored and this session's changes to it are lost".
std::string kept_as_stored_text(std::string_view sheet);

// Writes the "cuelist" sheet of `project`. A list read from a sheet cut short is not written
// (writing back the part that was read would lose the rest): that is an error, kept_as_stored_text.
std::expected<void, std::string> save_cuelist_sheet(const SharedCuelist& cuelist, const std::filesystem::path& project);

// save_cuelist_sheet; a failure is logged as "Failed to save cuelist (<reason>): <error>" and not
// reported further.
void save_project_locked(const SharedCuelist& cuelist, const std::filesystem::path& project, std::string_view reason);

}  // namespace nv::project
