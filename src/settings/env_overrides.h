#pragma once
// NEMBRA_BIND and NEMBRA_LAYOUT: forced listen address and window layout at start.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/interfaces.h"
#include "settings/settings.h"

namespace nv::settings {

struct EnvOverrideInputs {
    std::optional<std::string> bind;    // NEMBRA_BIND; nothing when unset or not UTF-8
    std::optional<std::string> layout;  // NEMBRA_LAYOUT; likewise
    std::function<std::expected<std::vector<platform::Ipv4Interface>, std::string>()> list_interfaces =
        platform::list_ipv4_interfaces;
};

EnvOverrideInputs env_override_inputs_from_environment();

struct EnvOverrideResult {
    // NEMBRA_BIND=auto turns audio output off for this run only: the record keeps its
    // audio_output_enabled so that no save makes it permanent. The audio start must honour this.
    bool audio_output_off_for_run = false;
};

// Runs NEMBRA_BIND then NEMBRA_LAYOUT on the loaded record and saves it to `path` after each
// variable that changed it; a failed save is logged and the changed record stays in use.
EnvOverrideResult apply_env_overrides(Settings& settings, const std::filesystem::path& path,
                                      const EnvOverrideInputs& inputs);
EnvOverrideResult apply_env_overrides(Settings& settings, const std::filesystem::path& path);

// The second reading of NEMBRA_BIND: true when it is exactly "auto" (decks then pick their
// sources by themselves for this run).
bool auto_bind_requested();

// First candidate address for "auto": an up interface's IPv4 address outside 127.0.0.0/8 and
// 169.254.0.0/16, in the order listed.
std::optional<std::string> first_routable_address(const std::vector<platform::Ipv4Interface>& interfaces);

}  // namespace nv::settings
