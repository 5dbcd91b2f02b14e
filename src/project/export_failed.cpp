#include "project/export_failed.h"

#include "project/text_util.h"

namespace nv::project {

std::string file_name_text(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    return is_valid_utf8(name) ? name : std::string("the file");
}

void show_export_failed(FileDialogs& dialogs, const std::filesystem::path& chosen, const std::string& error) {
    dialogs.show_error("Export failed", "Couldn't save " + file_name_text(chosen) + ": " + error, [] {});
}

}  // namespace nv::project
