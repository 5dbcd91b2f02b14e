#include "app/state_handlers.h"

#include <mutex>

#include "core/log.h"
#include "platform/interfaces.h"
#include "settings/state_file.h"

namespace nv::app {

std::expected<std::uint32_t, std::string> parse_source_text(std::string_view text) {
    if (text == "Local") return settings::kLocalSource;
    return platform::parse_ipv4(text);
}

void on_deck_filter_changed(StateHandlerContext& ctx, int deck, std::string_view text) {
    const auto source = parse_source_text(text);
    if (!source) {
        log::error(log::kApp, "Invalid IP address entered for deck filter: {}", source.error());
        return;
    }
    if (deck < 1 || deck > 6) return;
    const auto index = static_cast<std::size_t>(deck - 1);
    ctx.decks->deck_records[index].pair.set_sender(*source);

    std::lock_guard lock(ctx.state->mutex);
    auto& st = ctx.state->value;
    if (deck <= 4)
        st.sources[index] = *source;
    else
        st.extra_sources[index - 4] = *source;

    if (!ctx.view || ctx.view->selection.size() < static_cast<std::size_t>(deck)) return;
    int row = -1;
    for (std::size_t r = 0; r < ctx.view->offered.size(); ++r) {
        if (ctx.view->offered[r] == text) {
            row = static_cast<int>(r);
            break;
        }
    }
    ctx.view->selection[index] = row;
    if (ctx.view->selection_changed) ctx.view->selection_changed(index);
}

void on_mixer_filter_changed(StateHandlerContext& ctx, std::string_view text) {
    const auto source = parse_source_text(text);
    if (!source) {
        log::error(log::kApp, "Invalid IP address entered for mixer filter: {}", source.error());
        return;
    }
    ctx.decks->mixer_source_id.store(*source);
    std::lock_guard lock(ctx.state->mutex);
    ctx.state->value.mixer_source = *source;
}

void on_mixer_assignment_changed(StateHandlerContext& ctx, int, int chosen) {
    const auto value = static_cast<std::uint32_t>(chosen);
    const auto assignment = static_cast<std::uint8_t>(value < 256 ? value : 0);
    // SharedDeckState has no mixer assignment field yet; the state record keeps it.
    std::lock_guard lock(ctx.state->mutex);
    ctx.state->value.mixer_assignment = assignment;
}

void on_layout_changed(StateHandlerContext& ctx, bool stacked) {
    std::lock_guard lock(ctx.settings->mutex);
    ctx.settings->value.stacked_layout = stacked;
    if (auto saved = ctx.settings->value.serialize(ctx.settings_path); !saved)
        log::error(log::kApp, "Failed to save layout setting: {}", saved.error());
}

}  // namespace nv::app
