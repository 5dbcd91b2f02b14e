#pragma once
// The script API's native functions, by group; default_script_api registers them in the engine's
// fixed order (fuzzy, print, decks, network, MIDI).
#include <lua.hpp>
#include <vector>

#include "scripting/lua_vm.h"
#include "scripting/script_outputs.h"

namespace nv::scripting {

// fuzzyMatch, fuzzyScore, fuzzyFind.
std::vector<ApiFunction> fuzzy_api_functions();
// setLiveDeck, setTimecodeBDeck.
std::vector<ApiFunction> deck_api_functions(const ApiHandles& handles);
// sendOSC, sendOSCDest, sendArtnet, sendUDP, sendSACN, sendSACNFrame, setSACNDestination, stopSACN.
std::vector<ApiFunction> network_api_functions(const ApiHandles& handles);
// sendMidiCC, sendMidiNote.
std::vector<ApiFunction> midi_api_functions(const ApiHandles& handles);

// The functions above reach the handles through their first upvalue.
inline const ApiHandles& api_handles(lua_State* L) {
    return *static_cast<const ApiHandles*>(lua_touserdata(L, lua_upvalueindex(1)));
}

}  // namespace nv::scripting
