#pragma once
// The global script's event functions.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace nv::scripting {

inline constexpr std::array<const char*, 4> kEventHandlerNames = {"onMeta", "onBeat", "onLive", "onDeckSelected"};

// A warning when the text defines one of the event functions more than once at its top level,
// where only the last definition would run; none otherwise.
std::optional<std::string> check_duplicate_event_handlers(std::string_view source);

class LuaVm;
// Sets the four event functions to nil.
void clear_event_handlers(LuaVm& vm);

}  // namespace nv::scripting
