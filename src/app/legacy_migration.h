#pragma once
// One-time move of an older installation's separate files (cuelist.csv, setlist.csv and the
// scripts folder) into project.ods. It runs while the workbook does not exist; the old files are
// left where they are.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "project/cuelist.h"
#include "project/setlist.h"

namespace nv::app {

// `config_dir` is the configuration folder, or nothing when it could not be resolved (then the
// migration is skipped).
void migrate_legacy_storage(const std::optional<std::filesystem::path>& config_dir, project::SharedCuelist& cuelist,
                            project::SharedSetlist& setlist);

// The cue id of a legacy script file name without its last extension: "script_" then an unsigned
// 32-bit decimal number (an optional leading "+", digits only).
std::optional<std::uint32_t> legacy_script_id(std::string_view stem);

}  // namespace nv::app
