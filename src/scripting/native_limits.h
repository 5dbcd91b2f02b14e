#pragma once
// What a native function a script calls uses to stay inside the limits of the run that called it:
// work that grows with its input counts itself and looks at the time limit after a few thousand
// units (a byte scanned, a cell computed: a few microseconds), and buffers besides Lua's values
// come from the sandbox's allocator, so the memory cap counts them.
#include <cstddef>
#include <string_view>

struct lua_State;

namespace nv::scripting {

inline constexpr std::size_t kWorkPerLook = 4096;

class WorkMeter {
public:
    explicit WorkMeter(lua_State* L) : L_(L) {}
    // Counts `units` of work and raises the time-limit error once the run has passed its limit.
    void charge(std::size_t units = 1);
    // The same without raising, for loops that must leave C++ frames first: true once the limit
    // has passed (then charge and check_time_limit raise).
    bool passed(std::size_t units = 1);

private:
    lua_State* L_;
    std::size_t work_ = 0;
};

// A buffer of `count` elements of `size` bytes from the sandbox's allocator, kept in stack slot
// `slot` (a userdata there that is large enough is reused; anything else is replaced). It lives
// while the slot holds it, and raising leaks nothing. Raises "not enough memory".
void* scratch_at(lua_State* L, int slot, std::size_t count, std::size_t size);

// The end of a piece of `text` from `at` of about `size` bytes that splits no UTF-8 character:
// a character's continuation bytes stay with it (at most three; a longer run is of stray bytes,
// each one invalid wherever the piece ends).
std::size_t piece_end(std::string_view text, std::size_t at, std::size_t size);

// Whether `text` is valid UTF-8, looked at a piece at a time; raises the time-limit error.
bool valid_utf8_in_time(lua_State* L, std::string_view text);

}  // namespace nv::scripting
