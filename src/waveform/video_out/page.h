#pragma once
// The Video page's capture-card section: device rows, modes at the chosen resolution, whether
// fill and key is offered, and the status line, from the service's state and the form's values.
// Pure; the page itself sits behind the VideoPage port.
#include <string>
#include <variant>
#include <vector>

#include "waveform/video_out/from_helper.h"
#include "waveform/video_out/shared_state.h"

namespace nv::waveform::video_out {

// A configured device that the helper does not report.
struct NotConnected {
    std::string id;
};

struct DeviceRows {
    std::vector<std::string> names;
    std::vector<std::variant<Device, NotConnected>> entries;
    int selected = -1;
};

DeviceRows video_out_device_rows(const std::vector<Device>& devices, const std::string& backend,
                                 const std::string& device);

// Modes 1080 lines tall for choice 1, 720 for any other choice, in the device's order.
std::vector<Mode> filter_modes_by_resolution(const std::vector<Mode>& modes, int monitor_resolution);

// The form's values that the section reads.
struct VideoPageForm {
    bool video_out_enabled = false;
    std::string video_out_backend, video_out_device, video_out_mode;
    int monitor_resolution = 0;
};

// The six values the section shows.
struct VideoPageView {
    std::vector<std::string> video_out_device_names;
    int video_out_device_index = -1;
    std::vector<std::string> video_out_mode_names;
    int video_out_mode_index = -1;
    bool video_out_keying_available = false;
    std::string video_out_status;
    bool operator==(const VideoPageView&) const = default;
};

// A back-end as named in the driver line ("Blackmagic Desktop Video 14 or later", ...).
std::string backend_display_name(const std::string& name);

std::string video_out_status_line(const VideoPageForm& form, const std::vector<BackendInfo>& backends,
                                  const std::vector<Device>& devices, const VideoOutStatus& status);

VideoPageView video_page_view(const VideoPageForm& form, const std::vector<Device>& devices,
                              const std::vector<BackendInfo>& backends, const VideoOutStatus& status);

// The Settings window's Video page as the service sees it.
class VideoPage {
public:
    virtual ~VideoPage() = default;
    virtual VideoPageForm form() const = 0;
    virtual void show(const VideoPageView& view) = 0;
};

// Refreshes the whole section from the shared state (each field copied under its own lock).
void video_out_status_text(VideoPage& page, const VideoOutShared& shared);

}  // namespace nv::waveform::video_out
