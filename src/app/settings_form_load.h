#pragma once
// Filling the Settings window when it opens: the lists its pages choose from (network interfaces,
// the chosen audio device's rates and sizes, MIDI ports) and the form built from the settings in
// force, with each stored choice's position in its list (-1 when the list does not offer it).
#include <optional>
#include <string>
#include <vector>

#include "app/settings_form.h"
#include "audio/audio_manager.h"
#include "platform/interfaces.h"
#include "settings/settings.h"

namespace nv::app {

struct SettingsLists {
    std::vector<std::string> interface_addresses, interface_labels;
    std::vector<std::string> audio_devices, sample_rates, buffer_sizes, midi_devices;
    int audio_channel_count = 2;
};

// The interfaces that are up and running, in their order: "10.0.0.5" and "10.0.0.5 (eth0)".
void set_interface_lists(SettingsLists& lists, const std::vector<platform::Ipv4Interface>& interfaces);

// The chosen device's rates, sizes and channel count; a device not found offers no rates, the
// five usual sizes and 2 channels.
void set_device_lists(SettingsLists& lists, const std::optional<audio::DeviceRecord>& device);

SettingsForm form_from_settings(const settings::Settings& s, const SettingsLists& lists);

// Position of `text` in `list` (exact, first match), or -1.
int position_in(const std::vector<std::string>& list, const std::string& text);

}  // namespace nv::app
