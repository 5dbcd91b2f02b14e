#pragma once
// The user's own functions: <config>/scripts/extensions.lua, run in an environment of its own
// that reads through to the globals and stored as the global `user`.
#include <filesystem>
#include <functional>
#include <optional>

namespace nv::scripting {

class LuaVm;

// The configuration folder, or none when it cannot be found.
using ConfigDirSource = std::function<std::optional<std::filesystem::path>()>;

// Most bytes of extensions.lua that are read.
inline constexpr std::uintmax_t kMaxExtensionsBytes = 4u << 20;

// Loads the file when it exists; failures are logged and leave `user` as it was.
void load_extensions_lua(LuaVm& vm, const ConfigDirSource& config_dir);

}  // namespace nv::scripting
