#pragma once
// The script API's print: tostring of each argument, joined by tabs, to the log and the console.
#include <string>
#include <string_view>

#include "scripting/lua_vm.h"
#include "scripting/script_errors.h"

namespace nv::scripting {

// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);
bool is_valid_utf8(std::string_view text);

// print as a native function; its context is the engine's console slot.
ApiFunction print_api_function(const ConsoleSlot* console);

}  // namespace nv::scripting
