#pragma once
// The Settings window's wiring: opening loads the form from the settings in force with fresh
// interface, audio and MIDI lists; Apply and the close control convert the form back (close
// saves the whole form and applies nothing); the pages' immediate actions (links, room code,
// audio device, video-out choices) go to their handlers; the video-out service shows its section
// through the window.
#include <functional>
#include <memory>

#include "app/app.h"
#include "app/settings_window.h"
#include "app/shell/window_set.h"
#include "platform/interfaces.h"

namespace nv::shell {

struct SettingsWindowSources {
    app::App::UiLinks links;
    // The interfaces to offer from (only those up and running are); unset: the platform's list.
    std::function<std::vector<platform::Ipv4Interface>()> interfaces;
    // A new room code saved for the relay client (`regenerate`) or the saved one.
    std::function<std::string(bool regenerate)> room_code;
    std::function<void(const std::string&)> open_url;
    // The relay's viewer domain, for the room code's link; empty: the link opens nothing.
    std::string viewer_domain;
};

// What the open entry runs before the window shows (only while it is hidden).
std::function<void()> settings_window_loader(WindowSet& set, std::shared_ptr<const SettingsWindowSources> sources);

void wire_settings_window(WindowSet& set, std::shared_ptr<app::SettingsWindowContext> context,
                          std::shared_ptr<const SettingsWindowSources> sources);

// The form the window holds now, or none once the window is gone.
std::optional<app::SettingsForm> settings_window_form(QQuickWindow* window);

}  // namespace nv::shell
