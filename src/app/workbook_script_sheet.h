#pragma once
// The script engine's view of the project workbook's "scripts" sheet.
#include <filesystem>
#include <memory>

#include "project/document/live_workbook.h"

#include "scripting/script_sheet.h"

namespace nv::app {

// Reads and updates the sheet of the workbook at `project_file`; a file that does not exist
// reads as "missing".
scripting::ScriptSheet workbook_script_sheet(std::filesystem::path project_file);
// The same while the program runs: the engine's changes go through the live workbook, written with
// the lists and merged with a copy saved elsewhere like any other change of the program's.
scripting::ScriptSheet workbook_script_sheet(std::filesystem::path project_file,
                                             std::shared_ptr<project::LiveWorkbook> workbook);

}  // namespace nv::app
