#pragma once
// table.insert, remove, sort, concat, unpack, move and pack that check the time limit as they loop:
// Lua's own loop in C, where the instruction hook never fires, and with a table whose __len
// gives a huge length and whose __index/__newindex are native functions (rawlen, rawequal) they
// would never end. A length from __len larger than any table the memory cap allows is refused.
struct lua_State;

namespace nv::scripting {

// Replaces the seven functions in the table library at `table_library`.
void install_bounded_tables(lua_State* L, int table_library);

}  // namespace nv::scripting
