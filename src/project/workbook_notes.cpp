#include "project/workbook_notes.h"

#include <fmt/format.h>

#include "core/log.h"

namespace nv::project {

std::string DroppedAdditions::text() const {
    std::string what;
    for (const auto& line : lines) what += (what.empty() ? "" : "\n") + line;
    return fmt::format("Some of what was added in the workbook could not be kept; the file as it was is kept as {}\n{}",
                       log::escape_control(backup.string()), what);
}

RowOrigins renumbered_origins(RowOrigins origins,
                              const std::vector<std::pair<std::uint32_t, std::uint32_t>>& renumbered) {
    std::vector<std::pair<std::uint32_t, ods::RowOrigin>> moving;
    for (const auto& [from, to] : renumbered)
        if (auto node = origins.extract(fmt::format("{}", from)); !node.empty())
            moving.emplace_back(to, std::move(node.mapped()));
    for (auto& [to, origin] : moving) origins.insert_or_assign(fmt::format("{}", to), std::move(origin));
    return origins;
}

}  // namespace nv::project
