#include "app/settings_window.h"

#include "core/log.h"
#include "mcp/mcp_mode.h"

namespace nv::app {
namespace {

void take_form(SettingsWindowContext& ctx, std::optional<SettingsForm>& form) {
    if (!form) return;
    auto converted = settings_from_ui(std::move(*form));
    std::lock_guard lock(ctx.settings->mutex);
    ctx.settings->value.update_from(converted);
}

// Called with the settings locked.
void save(SettingsWindowContext& ctx) {
    if (auto saved = ctx.settings->value.serialize(ctx.settings_path); !saved)
        log::error(log::kApp, "Failed to save settings: {}", saved.error());
}

}  // namespace

void on_apply_settings(SettingsWindowContext& ctx, std::optional<SettingsForm> form) {
    const bool had_form = form.has_value();
    take_form(ctx, form);
    if (had_form && ctx.decks) {
        std::lock_guard lock(ctx.settings->mutex);
        ctx.decks->frame_rate.store(settings::frames_per_second(ctx.settings->value.fps));
    }
    {
        std::lock_guard lock(ctx.settings->mutex);
        const auto& s = ctx.settings->value;
        if (ctx.chat) {
            std::lock_guard chat_lock(ctx.chat->mutex);
            web::rekey_chat_state(ctx.chat->state, s.encryption_key, s.ip);
        }
        if (ctx.mcp) ctx.mcp->set_mode(mcp::mode_from_setting(s.mcp_mode));
        if (ctx.push_display_options) ctx.push_display_options(s);
        if (ctx.setlist_mutex) {
            std::lock_guard setlist_lock(*ctx.setlist_mutex);
            apply_settings(ctx.targets, s);
        } else {
            apply_settings(ctx.targets, s);
        }
        save(ctx);
        if (ctx.update_renderers) ctx.update_renderers(s);
        if (ctx.decks)
            for (auto& flag : ctx.decks->deck_refresh_flags) flag.store(1);
    }
    if (ctx.decks && ctx.mediator && ctx.decks->live_deck.load() > ctx.decks->effective_deck_count())
        (void)ctx.mediator->publish(msg::NumericEvent{msg::kEventSelectLiveDeck, 0, 0.0});
}

void on_settings_close(SettingsWindowContext& ctx, std::optional<SettingsForm> form) {
    if (!form) return;
    // The whole form is kept, switches that open listeners too: what close saves reaches the
    // services at the next Apply or start, as every other setting does.
    take_form(ctx, form);
    std::lock_guard lock(ctx.settings->mutex);
    save(ctx);
}

}  // namespace nv::app
