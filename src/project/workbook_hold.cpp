#include "project/workbook_hold.h"

#include <fmt/format.h>

#include <map>
#include <mutex>
#include <system_error>

#include "core/log.h"

namespace nv::project {
namespace {

struct Held {
    std::mutex lock;
    std::map<std::filesystem::path, std::string> causes;
};

Held& held() {
    static Held h;
    return h;
}

std::filesystem::path key_of(const std::filesystem::path& path) { return workbook_key(path); }

}  // namespace

std::filesystem::path workbook_key(const std::filesystem::path& path) {
    std::error_code ec;
    auto key = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
    return ec ? path.lexically_normal() : key;
}

void hold_workbook(const std::filesystem::path& path, std::string cause) {
    std::lock_guard lock(held().lock);
    held().causes[key_of(path)] = std::move(cause);
}

void release_workbook(const std::filesystem::path& path) {
    std::lock_guard lock(held().lock);
    held().causes.erase(key_of(path));
}

std::optional<std::string> held_workbook_cause(const std::filesystem::path& path) {
    const auto key = key_of(path);
    std::lock_guard lock(held().lock);
    const auto found = held().causes.find(key);
    if (found == held().causes.end()) return std::nullopt;
    return found->second;
}

std::string held_workbook_text(const std::filesystem::path& path, const std::string& cause) {
    return fmt::format("{} could not be read at start ({}); it is kept as it is until you choose to replace it",
                       log::escape_control(path.string()), log::escape_control(cause));
}

std::expected<void, std::string> write_unless_held(const std::filesystem::path& path, std::string_view content,
                                                   platform::FileMode mode) {
    if (auto cause = held_workbook_cause(path)) return std::unexpected(held_workbook_text(path, *cause));
    return platform::write_file_replacing(path, content, mode);
}

}  // namespace nv::project
