#pragma once
// Registers the relay client and the room code store with the network thread's services.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "async/service_args.h"

namespace nv::relay {

// `config_dir` names the configuration folder (nothing when there is none); it is asked at
// each use, so a folder that appears later is found.
void install_relay_services(net::Services& services, std::function<std::optional<std::filesystem::path>()> config_dir);

// A new room code, saved in place of the old one (the Settings window's "Regenerate Code").
std::string regenerate_room_code(const std::optional<std::filesystem::path>& config_dir);

}  // namespace nv::relay
