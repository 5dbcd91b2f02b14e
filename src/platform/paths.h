#pragma once
// Where the program's per-user folders live (XDG base directories).
#include <filesystem>

namespace nv::platform {

// $XDG_CONFIG_HOME, else $HOME/.config; empty when neither is set.
std::filesystem::path user_config_home();

// $XDG_RUNTIME_DIR; empty when unset.
std::filesystem::path user_runtime_dir();

// Folder of the running executable (for helpers shipped beside it).
std::filesystem::path executable_dir();

}  // namespace nv::platform
