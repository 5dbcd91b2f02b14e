#include "app/held_project.h"

#include <fmt/format.h>

#include "core/log.h"

namespace nv::app {
namespace {

std::string shown(const std::filesystem::path& file) { return log::escape_control(file.string()); }

}  // namespace

std::vector<std::string> held_project_buttons() { return {"Keep file", "Save elsewhere…", "Replace…"}; }

std::string held_project_title() { return "Project file could not be read"; }

std::string held_project_text(const std::filesystem::path& file, const std::string& cause) {
    return fmt::format(
        "The project file {} could not be read: {}.\n\n"
        "The file is kept as it is. This session starts with an empty project, and nothing is saved into "
        "that file unless you choose to replace it. To keep this session's work, save it elsewhere (also "
        "later, with Export Project).",
        shown(file), log::escape_control(cause));
}

std::vector<std::string> replace_buttons() { return {"Replace", "Cancel"}; }

std::string replace_text(const std::filesystem::path& file) {
    return fmt::format(
        "Replace {} with this session's project?\n\nThe unreadable file is moved to the backups folder beside it.",
        shown(file));
}

std::string replace_failed_text(const std::filesystem::path& file, const std::vector<std::string>& not_saved) {
    std::string names;
    for (const auto& name : not_saved) names += (names.empty() ? "" : ", ") + name;
    return fmt::format("{} could not be replaced; not saved: {}. The details are in the log.", shown(file), names);
}

}  // namespace nv::app
