#include "settings/env_overrides.h"

#include <cstdlib>

#include "core/log.h"
#include "settings/json_reader.h"

namespace nv::settings {

namespace {

std::optional<std::string> read_env(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || !valid_utf8(v)) return std::nullopt;
    return std::string(v);
}

void save_after(const Settings& settings, const std::filesystem::path& path, const char* variable) {
    if (auto r = settings.serialize(path); !r)
        log::error(log::kApp, "Failed to save settings after {}: {}", variable, r.error());
}

void apply_bind(Settings& s, const std::filesystem::path& path, const EnvOverrideInputs& in, EnvOverrideResult& out) {
    if (!in.bind) return;
    const std::string& value = *in.bind;
    bool changed = false;
    std::string address = value;
    if (value == "auto") {
        if (s.effective_receive_mode() != 1) {
            s.multicast_mode = 1;
            s.multicast = true;
            changed = true;
        }
        if (s.audio_output_enabled) out.audio_output_off_for_run = true;
        std::optional<std::string> found;
        if (in.list_interfaces)
            if (auto list = in.list_interfaces()) found = first_routable_address(*list);
        if (!found) {
            log::warn(log::kApp, "NEMBRA_BIND=auto: no routable interface up yet, keeping {}",
                      log::escape_control(s.ip));
            if (changed) save_after(s, path, "NEMBRA_BIND");
            return;
        }
        address = *found;
    }
    if (address != s.ip) {
        log::info(log::kApp, "NEMBRA_BIND={}: listening on {}", log::escape_control(value),
                  log::escape_control(address));
        s.ip = address;
        changed = true;
    }
    if (changed) save_after(s, path, "NEMBRA_BIND");
}

void apply_layout(Settings& s, const std::filesystem::path& path, const EnvOverrideInputs& in) {
    if (!in.layout) return;
    const std::string& value = *in.layout;
    if (value != "grid" && value != "stacked") {
        log::warn(log::kApp, "NEMBRA_LAYOUT={}: expected 'stacked' or 'grid'", log::escape_control(value));
        return;
    }
    bool stacked = value == "stacked";
    if (s.stacked_layout == stacked) return;
    s.stacked_layout = stacked;
    save_after(s, path, "NEMBRA_LAYOUT");
}

}  // namespace

EnvOverrideInputs env_override_inputs_from_environment() {
    EnvOverrideInputs in;
    in.bind = read_env("NEMBRA_BIND");
    in.layout = read_env("NEMBRA_LAYOUT");
    return in;
}

std::optional<std::string> first_routable_address(const std::vector<platform::Ipv4Interface>& interfaces) {
    for (const auto& iface : interfaces) {
        if (!iface.up) continue;
        if ((iface.address >> 24) == 127) continue;
        if ((iface.address >> 16) == 0xA9FE) continue;  // 169.254/16
        return platform::ipv4_to_text(iface.address);
    }
    return std::nullopt;
}

EnvOverrideResult apply_env_overrides(Settings& settings, const std::filesystem::path& path,
                                      const EnvOverrideInputs& inputs) {
    EnvOverrideResult result;
    apply_bind(settings, path, inputs, result);
    apply_layout(settings, path, inputs);
    return result;
}

EnvOverrideResult apply_env_overrides(Settings& settings, const std::filesystem::path& path) {
    return apply_env_overrides(settings, path, env_override_inputs_from_environment());
}

bool auto_bind_requested() {
    auto v = read_env("NEMBRA_BIND");
    return v && *v == "auto";
}

}  // namespace nv::settings
