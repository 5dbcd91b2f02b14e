#pragma once
// What the person is told at start when project.ods exists but could not be read, and the choices
// they have: the file stays as it is until they pick one.
#include <filesystem>
#include <string>
#include <vector>

namespace nv::app {

// The buttons of the first question, in order; Enter and Escape answer "Keep file".
enum class HeldProjectChoice { Keep = 0, SaveElsewhere = 1, Replace = 2 };
std::vector<std::string> held_project_buttons();
std::string held_project_title();
// Names the file and the cause, and what the session does meanwhile.
std::string held_project_text(const std::filesystem::path& file, const std::string& cause);

// The confirmation "Replace…" asks; Enter and Escape answer "Cancel".
enum class ReplaceChoice { Replace = 0, Cancel = 1 };
std::vector<std::string> replace_buttons();
std::string replace_text(const std::filesystem::path& file);
// Told when the replacing write failed, with the sheets not saved.
std::string replace_failed_text(const std::filesystem::path& file, const std::vector<std::string>& not_saved);

}  // namespace nv::app
