#pragma once
// Saving the cue list into the project workbook while holding the list's read lock, for the
// saves that happen while windows edit cues (the cue editor moving to another track, closing).
#include <filesystem>
#include <string_view>

#include "project/cuelist.h"

namespace nv::project {

// Writes the "cuelist" sheet of `project` under the read lock; a failure is logged as
// "Failed to save cuelist (<reason>): <error>" and not reported further.
void save_project_locked(const SharedCuelist& cuelist, const std::filesystem::path& project, std::string_view reason);

}  // namespace nv::project
