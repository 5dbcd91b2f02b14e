// setLiveDeck and setTimecodeBDeck: checked requests published on the event bus; the decks change
// when the bus's subscribers run, after the call has returned.
#include "scripting/lua_args.h"
#include "scripting/script_api.h"

namespace nv::scripting {

namespace {

// The deck count with 0 read as 1 and anything above 6 as 6.
int effective_deck_count(const ScriptOutputs* outputs) {
    const int count = outputs != nullptr && outputs->deck_count ? outputs->deck_count->load() : 1;
    return count < 1 ? 1 : count > 6 ? 6 : count;
}

void publish(const ScriptOutputs* outputs, std::uint32_t event, std::uint8_t deck) {
    if (outputs == nullptr || !outputs->mediator) return;
    // A bus that has shut down drops the request, as the program ends.
    (void)outputs->mediator->publish(msg::NumericEvent{event, 0, static_cast<double>(deck)});
}

int set_live_deck(lua_State* L) {
    const std::uint8_t deck = LuaArgs{L, "setLiveDeck"}.u8(1);
    const ApiHandles& handles = api_handles(L);
    if (handles.in_deck_selected != nullptr && handles.in_deck_selected->load())
        return luaL_error(L, "setLiveDeck can't be called from onDeckSelected (it would loop)");
    const int count = effective_deck_count(handles.outputs);
    if (deck == 0 || deck > count) return luaL_error(L, "deck must be 1-%d, got %d", count, int{deck});
    if (handles.outputs != nullptr && handles.outputs->live_deck && handles.outputs->live_deck->load() == deck)
        return 0;
    publish(handles.outputs, msg::kEventSelectLiveDeck, deck);
    return 0;
}

int set_timecode_b_deck(lua_State* L) {
    const std::uint8_t deck = LuaArgs{L, "setTimecodeBDeck"}.u8(1);
    const ApiHandles& handles = api_handles(L);
    const int count = effective_deck_count(handles.outputs);
    if (deck > count) return luaL_error(L, "deck must be 0-%d (0 = off), got %d", count, int{deck});
    publish(handles.outputs, msg::kEventSelectTimecodeBDeck, deck);
    return 0;
}

}  // namespace

std::vector<ApiFunction> deck_api_functions(const ApiHandles& handles) {
    void* context = const_cast<ApiHandles*>(&handles);
    return {{"setLiveDeck", set_live_deck, context}, {"setTimecodeBDeck", set_timecode_b_deck, context}};
}

}  // namespace nv::scripting
