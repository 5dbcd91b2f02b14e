#pragma once
// The relay client and the room code store: the bodies of the network thread's `relay_client`
// and `load_or_create_room_code` entries.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "async/service_args.h"

namespace nv::relay {

struct RelayServices {
    async::ServiceBody<async::RelayArgs> relay_client;
    // Runs on the blocking pool.
    std::function<std::string(bool regenerate)> load_or_create_room_code;
};

// `config_dir` names the configuration folder (nothing when there is none); it is asked at
// each use, so a folder that appears later is found.
RelayServices make_relay_services(std::function<std::optional<std::filesystem::path>()> config_dir);

// A new room code, saved in place of the old one (the Settings window's "Regenerate Code").
std::string regenerate_room_code(const std::optional<std::filesystem::path>& config_dir);

}  // namespace nv::relay
