#include "project/cuelist_save.h"

#include <fmt/format.h>

#include <shared_mutex>
#include <string>

#include "core/log.h"
#include "project/workbook.h"

namespace nv::project {

std::string kept_as_stored_text(std::string_view sheet) {
    return fmt::format(
        "the stored \"{}\" sheet holds more rows than could be read; it is kept as stored and this session's "
        "changes to it are lost",
        sheet);
}

std::expected<void, std::string> save_cuelist_sheet(const SharedCuelist& cuelist, const std::filesystem::path& project) {
    msg::CueMap cues;
    {
        std::shared_lock lock(cuelist.lock);
        if (cuelist.manager.cut_on_reading) return std::unexpected(kept_as_stored_text("cuelist"));
        cues = cuelist.manager.cues;
    }
    if (auto r = write_cuelist_sheet(cues, project); !r) return std::unexpected(std::move(r.error().message));
    return {};
}

void save_project_locked(const SharedCuelist& cuelist, const std::filesystem::path& project, std::string_view reason) {
    if (auto r = save_cuelist_sheet(cuelist, project); !r)
        log::error(log::kApp, "Failed to save cuelist ({}): {}", log::escape_control(reason),
                   log::escape_control(r.error()));
}

}  // namespace nv::project
