#pragma once
// What the Settings pages do at once rather than on Apply: a new relay room code, and the Video
// page's capture-card and mode choices kept valid against what the video-out helper reports.
// Each video handler takes the window's current form and gives the form to assign back, or
// nothing when the choice changes nothing.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/settings_form.h"
#include "app/update_client.h"
#include "msg/network_command.h"
#include "waveform/video_out/from_helper.h"

namespace nv::app {

struct RoomCodePorts {
    // A new code, already saved for the relay client to read back.
    std::function<std::string()> make_code;
    std::function<void(const std::string&)> store_code;
    std::function<bool()> relay_running;
    // Sends to the network thread; a closed channel is ignored.
    std::function<void(msg::NetworkCommand)> send;
};

// The new code, to be shown; a running relay client is restarted on it.
std::string regenerate_room_code(const RoomCodePorts& ports);

// The form's mode stays when the device offers it at the form's resolution; else the first such
// mode, or "" when there is none.
void ensure_video_mode_valid(SettingsForm& form, const waveform::video_out::Device& device);

std::optional<SettingsForm> video_out_device_chosen(SettingsForm form,
                                                    const std::vector<waveform::video_out::Device>& devices, int row);
std::optional<SettingsForm> video_out_mode_chosen(SettingsForm form,
                                                  const std::vector<waveform::video_out::Device>& devices, int row);
std::optional<SettingsForm> video_out_mode_recheck(SettingsForm form,
                                                   const std::vector<waveform::video_out::Device>& devices);

// The line the Main page shows after "Check For Update".
std::string update_status_text(const UpdateCheckResult& result);

}  // namespace nv::app
