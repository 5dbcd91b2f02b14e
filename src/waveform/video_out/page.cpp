#include "waveform/video_out/page.h"

namespace nv::waveform::video_out {

DeviceRows video_out_device_rows(const std::vector<Device>& devices, const std::string& backend,
                                 const std::string& device) {
    DeviceRows rows;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        rows.names.push_back(devices[i].name);
        rows.entries.emplace_back(devices[i]);
        if (rows.selected < 0 && devices[i].backend == backend && devices[i].id == device)
            rows.selected = static_cast<int>(i);
    }
    if (rows.selected < 0 && !device.empty()) {
        rows.names.insert(rows.names.begin(), device + " (not connected)");
        rows.entries.insert(rows.entries.begin(), NotConnected{device});
        rows.selected = 0;
    }
    return rows;
}

std::vector<Mode> filter_modes_by_resolution(const std::vector<Mode>& modes, int monitor_resolution) {
    const std::uint32_t height = monitor_resolution == 1 ? 1080 : 720;
    std::vector<Mode> out;
    for (const auto& m : modes)
        if (m.height == height) out.push_back(m);
    return out;
}

std::string backend_display_name(const std::string& name) {
    if (name == "decklink") return "Blackmagic Desktop Video 14 or later";
    if (name == "aja") return "AJA's";
    if (name == "bluefish") return "Bluefish444's";
    if (name == "deltacast") return "DELTACAST VideoMaster";
    return name;
}

std::string video_out_status_line(const VideoPageForm& form, const std::vector<BackendInfo>& backends,
                                  const std::vector<Device>& devices, const VideoOutStatus& status) {
    if (backends.empty()) {
        // Without a helper no back-end is ever known: say why rather than look for cards forever.
        if (const auto* failed = std::get_if<status::NotPlaying>(&status)) return "Not playing out: " + failed->reason;
        return "Looking for capture cards\u2026";
    }
    bool any_driver = false;
    for (const auto& b : backends) any_driver = any_driver || b.driver.has_value();
    if (!any_driver) {
        std::string list;
        for (std::size_t i = 0; i < backends.size(); ++i) {
            if (i > 0) list += i + 1 == backends.size() ? " or " : ", ";
            list += backend_display_name(backends[i].name);
        }
        return "No capture card driver found (" + list + ").";
    }
    if (devices.empty()) return "No capture card with a video output found.";
    if (!form.video_out_enabled) return "Off.";
    struct Text {
        std::string operator()(const status::Off&) const { return "Off"; }
        std::string operator()(const status::Starting&) const { return "Starting\u2026"; }
        std::string operator()(const status::Playing& p) const { return "Playing out " + p.mode.name; }
        std::string operator()(const status::NotPlaying& p) const { return "Not playing out: " + p.reason; }
        std::string operator()(const status::Restarting& r) const { return r.reason + "; restarting\u2026"; }
    };
    return std::visit(Text{}, status);
}

VideoPageView video_page_view(const VideoPageForm& form, const std::vector<Device>& devices,
                              const std::vector<BackendInfo>& backends, const VideoOutStatus& status) {
    VideoPageView view;
    auto rows = video_out_device_rows(devices, form.video_out_backend, form.video_out_device);
    const int used = rows.selected >= 0 ? rows.selected : 0;
    const Device* device = nullptr;
    if (used < static_cast<int>(rows.entries.size()))
        device = std::get_if<Device>(&rows.entries[static_cast<std::size_t>(used)]);
    if (device) {
        view.video_out_keying_available = device->keying;
        for (const auto& mode : filter_modes_by_resolution(device->modes, form.monitor_resolution)) {
            if (view.video_out_mode_index < 0 && mode.id == form.video_out_mode)
                view.video_out_mode_index = static_cast<int>(view.video_out_mode_names.size());
            view.video_out_mode_names.push_back(mode.name);
        }
    } else if (!form.video_out_mode.empty()) {
        view.video_out_mode_names = {form.video_out_mode};
        view.video_out_mode_index = 0;
    }
    view.video_out_device_names = std::move(rows.names);
    view.video_out_device_index = rows.selected;
    view.video_out_status = video_out_status_line(form, backends, devices, status);
    return view;
}

void video_out_status_text(VideoPage& page, const VideoOutShared& shared) {
    const auto form = page.form();
    const auto devices = shared.snapshot();
    const auto backends = shared.backends.snapshot();
    const auto current = shared.status.snapshot();
    page.show(video_page_view(form, devices, backends, current));
}

}  // namespace nv::waveform::video_out
