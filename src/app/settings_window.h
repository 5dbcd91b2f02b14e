#pragma once
// The Settings window's Apply and close, without the window: Apply converts the form, applies the
// settings to every running service, saves settings.json and clears a live deck that the new deck
// count no longer shows; close only converts and saves.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "app/apply_settings.h"
#include "app/settings_form.h"
#include "app/shared_records.h"
#include "bus/mediator.h"
#include "mcp/server.h"
#include "web/chat_state.h"

namespace nv::app {

struct SettingsWindowContext {
    std::shared_ptr<SharedSettings> settings;
    std::filesystem::path settings_path;
    std::shared_ptr<deck::SharedDeckState> decks;
    std::shared_ptr<bus::Mediator> mediator;
    // The services; the setlist is locked through `setlist_mutex` while apply runs.
    ApplyTargets targets;
    std::mutex* setlist_mutex = nullptr;
    // Window-side steps, run with the settings locked: display options pushed into the windows,
    // then the waveform renderers' style.
    std::function<void(const settings::Settings&)> push_display_options;
    std::function<void(const settings::Settings&)> update_renderers;
    // Re-keyed from the new Encryption Key and `ip` on every Apply; none: no chat.
    std::shared_ptr<web::SharedChatState> chat;
    // Takes the new `mcp_mode` on every Apply; none: no MCP server.
    std::shared_ptr<mcp::McpServer> mcp;
};

// `form` is absent when the Settings window no longer exists: the settings in force are applied.
void on_apply_settings(SettingsWindowContext& ctx, std::optional<SettingsForm> form);
void on_settings_close(SettingsWindowContext& ctx, std::optional<SettingsForm> form);

}  // namespace nv::app
