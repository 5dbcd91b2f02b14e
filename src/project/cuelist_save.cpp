#include "project/cuelist_save.h"

#include <mutex>
#include <shared_mutex>
#include <string>

#include "core/log.h"
#include "project/workbook.h"

namespace nv::project {

void save_project_locked(const SharedCuelist& cuelist, const std::filesystem::path& project, std::string_view reason) {
    std::shared_lock lock(cuelist.lock);
    if (auto r = write_cuelist_sheet(cuelist.manager.cues, project); !r)
        log::write(log::Level::Error, "NembraViewer3",
                   "Failed to save cuelist (" + std::string(reason) + "): " + r.error().message);
}

}  // namespace nv::project
