#include "project/backups.h"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <system_error>
#include <vector>

#include "core/log.h"
#include "platform/files.h"
#include "project/text_util.h"

namespace nv::project {
namespace fs = std::filesystem;

std::expected<fs::path, std::string> free_backup_path(const fs::path& workbook, std::string_view kind) {
    std::error_code ec;
    const auto dir = workbook.parent_path() / "backups";
    fs::create_directories(dir, ec);
    if (ec) return std::unexpected(ec.message());
    const std::string stamp = local_file_stamp(std::time(nullptr));
    fs::path target = dir / fmt::format("project-{}-{}.ods", kind, stamp);
    for (int n = 2; fs::exists(target, ec) && n < 1000; ++n)
        target = dir / fmt::format("project-{}-{}-{}.ods", kind, stamp, n);
    if (fs::exists(target, ec)) return std::unexpected(std::string("no free backup name"));
    return target;
}

std::expected<fs::path, std::string> keep_backup(const fs::path& workbook, std::string_view kind,
                                                 std::string_view bytes) {
    auto target = free_backup_path(workbook, kind);
    if (!target) return target;
    if (auto written = platform::write_file_replacing(*target, bytes, 0600); !written)
        return std::unexpected(written.error());
    prune_backups(workbook, *target);
    return target;
}

void prune_backups(const fs::path& workbook, const fs::path& keep) {
    struct Copy {
        fs::path path;
        fs::file_time_type time;
        std::uintmax_t size;
    };
    std::vector<Copy> copies;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(workbook.parent_path() / "backups", ec)) {
        const auto name = entry.path().filename().string();
        // Only the copies this program names; anything else a person put there stays.
        if (!name.starts_with("project-") || !name.ends_with(".ods") || !entry.is_regular_file(ec)) continue;
        copies.push_back({entry.path(), entry.last_write_time(ec), entry.file_size(ec)});
    }
    std::sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) {
        return a.time != b.time ? a.time > b.time : a.path > b.path;  // newest first
    });
    std::uint64_t bytes = 0;
    std::size_t kept = 0;
    for (const auto& copy : copies) {
        const bool fits = kept < kMaxBackups && bytes + copy.size <= kMaxBackupBytes;
        if (fits || copy.path == keep) {
            ++kept;
            bytes += copy.size;
            continue;
        }
        if (fs::remove(copy.path, ec))
            log::info(log::kApp, "Removed the oldest workbook backup {}: backups/ keeps {} copies, {} MiB at most",
                      log::escape_control(copy.path.string()), kMaxBackups, kMaxBackupBytes >> 20);
    }
}

}  // namespace nv::project
