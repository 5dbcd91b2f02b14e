#pragma once
// CSV records (comma-separated, double-quoted fields, "" for a quote inside) and the cue-list
// file format read from them.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "project/cuelist.h"

namespace nv::project {

// Records end at LF, CR or CR LF outside quotes; blank lines hold no record; fields are not trimmed.
std::vector<std::vector<std::string>> parse_csv(std::string_view text);

// The cue rows of a cue-list CSV file, in file order. Error: "Failed to open file".
std::expected<std::vector<LoadedCue>, std::string> read_cue_csv(const std::filesystem::path& path);

}  // namespace nv::project
