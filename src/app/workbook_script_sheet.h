#pragma once
// The script engine's view of the project workbook's "scripts" sheet.
#include <filesystem>

#include "scripting/script_sheet.h"

namespace nv::app {

// Reads and updates the sheet of the workbook at `project_file`; a file that does not exist
// reads as "missing".
scripting::ScriptSheet workbook_script_sheet(std::filesystem::path project_file);

}  // namespace nv::app
