#include "mcp/refresh.h"

namespace nv::mcp {

void send_cue_refresh(ToolContext& ctx) {
    if (!ctx.deck_commands) return;
    for (std::uint8_t deck = 1; deck <= 6; ++deck)
        (void)ctx.deck_commands->send(msg::deck_command::RefreshDeckCues{deck});
    (void)ctx.deck_commands->send(msg::deck_command::RefreshCueList{});
}

void send_setlist_refresh(ToolContext& ctx) {
    if (ctx.deck_commands) (void)ctx.deck_commands->send(msg::deck_command::RefreshSetlist{});
}

}  // namespace nv::mcp
