#pragma once
// What every export shows when the file the person chose could not be written: the log has the
// details, the person gets a dialog, since a silent Export looks as if it worked.
#include <filesystem>
#include <string>

#include "project/file_dialogs.h"

namespace nv::project {

// The chosen file's name for a dialog text; "the file" when the name is not UTF-8.
std::string file_name_text(const std::filesystem::path& path);

// "Export failed": "Couldn't save <name>: <error>".
void show_export_failed(FileDialogs& dialogs, const std::filesystem::path& chosen, const std::string& error);

}  // namespace nv::project
