#include "scripting/script_print.h"

#include <lua.hpp>
#include <utility>

#include "core/log.h"
#include "scripting/run_state.h"

namespace nv::scripting {
namespace {

// Bytes of the UTF-8 sequence at the start of `s` (non-empty) and whether it is valid; an
// invalid one is its longest valid-looking prefix, at least one byte (one U+FFFD each).
std::pair<std::size_t, bool> utf8_sequence(std::string_view s) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = byte(0);
    if (c < 0x80) return {1, true};
    std::size_t n = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        return {1, false};
    }
    for (std::size_t i = 1; i < n; ++i) {
        if (i >= s.size()) return {i, false};
        const unsigned char lo = i == 1 ? low : 0x80, hi = i == 1 ? high : 0xBF;
        if (byte(i) < lo || byte(i) > hi) return {i, false};
    }
    return {n, true};
}

// A few KB of a long text, for the log and the console alike: cut so that the log line's own
// bound (counted escaped, with room for its "Lua print (cue N): ") leaves it whole.
std::string printed_text(std::string_view joined) {
    constexpr std::size_t kBytes = log::kMaxMessageBytes - 64;
    const std::size_t raw = log::escaped_prefix(joined, kBytes);
    std::string text = utf8_lossy(joined.substr(0, raw));
    // A replacement character takes three bytes where the broken byte took one.
    const std::size_t kept = log::escaped_prefix(text, kBytes);
    const std::size_t cut = joined.size() - raw + text.size() - kept;
    text.resize(kept);
    return text + log::cut_note(cut);
}

// Everything that can raise runs before the first C++ object with a destructor is made.
int print(lua_State* L) {
    const int n = lua_gettop(L);
    lua_getglobal(L, "tostring");
    if (!lua_isfunction(L, -1)) return luaL_error(L, "'tostring' must be a function to 'print'");
    const int tostring = lua_gettop(L);
    for (int i = 1; i <= n; ++i) {
        luaL_checkstack(L, 4, "too many arguments to 'print'");
        lua_pushvalue(L, tostring);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        if (lua_type(L, -1) != LUA_TSTRING && lua_type(L, -1) != LUA_TNUMBER)
            return luaL_argerror(L, i, "'tostring' must return a string");
        lua_tolstring(L, -1, nullptr);  // a number becomes its text in place
        if (i < n) lua_pushliteral(L, "\t");
    }
    lua_concat(L, n == 0 ? 0 : 2 * n - 1);
    std::size_t length = 0;
    const char* joined = lua_tolstring(L, -1, &length);
    const auto* console = static_cast<const ConsoleSlot*>(lua_touserdata(L, lua_upvalueindex(1)));

    const ScriptContext context = current_run().context;
    const std::string text = printed_text(std::string_view(joined, length));
    log::info(log::kSentryIgnore,
              log::Subject::id(static_cast<std::uint64_t>(context.kind) << 32 | static_cast<std::uint32_t>(context.id)),
              "Lua print ({}): {}", script_context_label(context), text);
    if (console) console->emit(format_console_line(context, text));
    return 0;
}

}  // namespace

std::string utf8_lossy(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto [n, valid] = utf8_sequence(text);
        if (valid)
            out.append(text.substr(0, n));
        else
            out += "\xEF\xBF\xBD";
        text.remove_prefix(n);
    }
    return out;
}

bool is_valid_utf8(std::string_view text) {
    while (!text.empty()) {
        const auto [n, valid] = utf8_sequence(text);
        if (!valid) return false;
        text.remove_prefix(n);
    }
    return true;
}

ApiFunction print_api_function(const ConsoleSlot* console) {
    return {"print", print, const_cast<ConsoleSlot*>(console)};
}

}  // namespace nv::scripting
