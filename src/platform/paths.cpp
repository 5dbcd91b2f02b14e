#include "platform/paths.h"

#include <cstdlib>
#include <system_error>

namespace nv::platform {

namespace {
std::filesystem::path env_path(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return {};
    std::filesystem::path p(v);
    // Relative values are ignored as the XDG rules say.
    return p.is_absolute() ? p : std::filesystem::path{};
}
}  // namespace

std::filesystem::path user_config_home() {
    if (auto p = env_path("XDG_CONFIG_HOME"); !p.empty()) return p;
    if (auto home = env_path("HOME"); !home.empty()) return home / ".config";
    return {};
}

std::filesystem::path user_runtime_dir() { return env_path("XDG_RUNTIME_DIR"); }

std::filesystem::path executable_dir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return exe.parent_path();
}

}  // namespace nv::platform
