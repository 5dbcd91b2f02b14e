#include "project/workbook_notes.h"

#include <fmt/format.h>

#include <map>
#include <mutex>
#include <system_error>

#include "core/log.h"
#include "project/workbook_hold.h"

namespace nv::project {
namespace {

struct Notes {
    std::mutex lock;
    std::map<std::filesystem::path, DroppedAdditions> by_path;
    std::map<std::pair<std::filesystem::path, std::string>, RowOrigins> origins;
};

Notes& notes() {
    static Notes n;
    return n;
}

std::filesystem::path key_of(const std::filesystem::path& path) { return workbook_key(path); }

}  // namespace

std::string DroppedAdditions::text() const {
    std::string what;
    for (const auto& line : lines) what += (what.empty() ? "" : "\n") + line;
    return fmt::format("Some of what was added in the workbook could not be kept; the file as it was is kept as {}\n{}",
                       log::escape_control(backup.string()), what);
}

std::optional<DroppedAdditions> dropped_additions(const std::filesystem::path& path) {
    std::lock_guard lock(notes().lock);
    const auto it = notes().by_path.find(key_of(path));
    if (it == notes().by_path.end()) return std::nullopt;
    return it->second;
}

void note_dropped_additions(const std::filesystem::path& path, DroppedAdditions dropped) {
    std::lock_guard lock(notes().lock);
    notes().by_path[key_of(path)] = std::move(dropped);
}

void clear_dropped_additions(const std::filesystem::path& path) {
    std::lock_guard lock(notes().lock);
    notes().by_path.erase(key_of(path));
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

void note_row_origins(const std::filesystem::path& path, std::string_view sheet, RowOrigins origins) {
    std::lock_guard lock(notes().lock);
    auto key = std::pair{key_of(path), ods::sheet_name_key(sheet)};
    if (origins.empty())
        notes().origins.erase(key);
    else
        notes().origins[std::move(key)] = std::move(origins);
}

RowOrigins row_origins(const std::filesystem::path& path, std::string_view sheet) {
    std::lock_guard lock(notes().lock);
    const auto it = notes().origins.find(std::pair{key_of(path), ods::sheet_name_key(sheet)});
    return it == notes().origins.end() ? RowOrigins{} : it->second;
}

void forget_row_origins(const std::filesystem::path& path, std::string_view sheet) {
    std::lock_guard lock(notes().lock);
    notes().origins.erase(std::pair{key_of(path), ods::sheet_name_key(sheet)});
}

}  // namespace nv::project
