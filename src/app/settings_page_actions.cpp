#include "app/settings_page_actions.h"

#include <variant>

#include "waveform/video_out/page.h"

namespace nv::app {
namespace {

namespace vo = waveform::video_out;

// The device the form names, else the list's first row; none when that row is not connected.
const vo::Device* current_device(const SettingsForm& form, const std::vector<vo::Device>& devices,
                                 vo::DeviceRows& rows) {
    rows = vo::video_out_device_rows(devices, form.video_out_backend, form.video_out_device);
    const auto row = static_cast<std::size_t>(rows.selected >= 0 ? rows.selected : 0);
    if (row >= rows.entries.size()) return nullptr;
    return std::get_if<vo::Device>(&rows.entries[row]);
}

}  // namespace

std::string regenerate_room_code(const RoomCodePorts& ports) {
    std::string code = ports.make_code ? ports.make_code() : std::string();
    if (ports.store_code) ports.store_code(code);
    if (ports.relay_running && ports.relay_running() && ports.send) {
        ports.send(msg::cmd::StopAmbrel{});
        ports.send(msg::cmd::StartAmbrel{false});
    }
    return code;
}

void ensure_video_mode_valid(SettingsForm& form, const vo::Device& device) {
    const auto modes = vo::filter_modes_by_resolution(device.modes, form.monitor_resolution);
    for (const auto& m : modes)
        if (m.id == form.video_out_mode) return;
    form.video_out_mode = modes.empty() ? std::string() : modes.front().id;
}

std::optional<SettingsForm> video_out_device_chosen(SettingsForm form, const std::vector<vo::Device>& devices,
                                                    int row) {
    const auto rows = vo::video_out_device_rows(devices, form.video_out_backend, form.video_out_device);
    const auto i = static_cast<std::size_t>(row < 0 ? 0 : row);
    if (i >= rows.entries.size()) return std::nullopt;
    const auto* device = std::get_if<vo::Device>(&rows.entries[i]);
    if (!device) return std::nullopt;
    form.video_out_backend = device->backend;
    form.video_out_device = device->id;
    // Only ever cleared here: a card that can key leaves the switch as the user set it.
    if (!device->keying) form.video_out_key = false;
    ensure_video_mode_valid(form, *device);
    return form;
}

std::optional<SettingsForm> video_out_mode_chosen(SettingsForm form, const std::vector<vo::Device>& devices, int row) {
    vo::DeviceRows rows;
    const auto* device = current_device(form, devices, rows);
    if (!device) return std::nullopt;
    const auto modes = vo::filter_modes_by_resolution(device->modes, form.monitor_resolution);
    const auto j = static_cast<std::size_t>(row < 0 ? 0 : row);
    if (j >= modes.size()) return std::nullopt;
    form.video_out_mode = modes[j].id;
    return form;
}

std::optional<SettingsForm> video_out_mode_recheck(SettingsForm form, const std::vector<vo::Device>& devices) {
    vo::DeviceRows rows;
    const auto* device = current_device(form, devices, rows);
    if (!device) return std::nullopt;
    ensure_video_mode_valid(form, *device);
    return form;
}

std::string update_status_text(const UpdateCheckResult& r) {
    using Kind = UpdateCheckResult::Kind;
    switch (r.kind) {
        case Kind::NotConfigured: return "No update feed is configured";
        case Kind::UpToDate: return "Version " + std::string(kProgramVersion) + " is the newest";
        case Kind::UpdateAvailable: return "Version " + r.version + " is available";
        case Kind::Failed: return "Update check failed: " + r.error;
    }
    return {};
}

}  // namespace nv::app
