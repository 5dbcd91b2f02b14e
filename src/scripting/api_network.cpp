// sendOSC, sendOSCDest, sendUDP, sendArtnet and the sACN functions: each converts and checks its
// arguments (raising before anything is built), then hands one command to the network thread
// without waiting for it.
#include <arpa/inet.h>

#include <cmath>
#include <cstring>

#include "core/log.h"
#include "platform/interfaces.h"
#include "scripting/osc_args.h"
#include "scripting/run_state.h"
#include "scripting/script_api.h"
#include "scripting/time_limit.h"

namespace nv::scripting {

namespace {

constexpr std::size_t kMaxUdpPayload = 65507;
constexpr lua_Integer kSacnSlots = 512;

// Sends without waiting; false when the network thread is gone. Never raises: no Lua here.
std::expected<void, core::SendError> send_command(lua_State* L, msg::NetworkCommand command) {
    ScriptOutputs* outputs = api_handles(L).outputs;
    if (outputs == nullptr) return std::unexpected(core::SendError::Disconnected);
    return outputs->network.try_send(std::move(command));
}

// A message that will not go out is said in the console beside the log, so a run that sent
// nothing does not read as done. Never raises.
void note_unsent(lua_State* L, std::string_view function, std::string_view why) {
    const ApiHandles& handles = api_handles(L);
    if (handles.outputs == nullptr || !handles.outputs->unsent_notes) return;
    const auto held = handles.outputs->unsent_notes->admit();
    if (!held) return;
    const std::string line = fmt::format("{}: {}{}", function, why, log::held_note(*held));
    log::warn(kScriptingLog, "{}", line);
    if (handles.console) handles.console->emit(format_console_line(current_run().context, line));
}

// The OSC message queued, or the console told why it was not.
void send_osc_command(lua_State* L, std::string_view function, msg::NetworkCommand command) {
    if (auto sent = send_command(L, std::move(command)); !sent)
        note_unsent(L, function,
                    sent.error() == core::SendError::Full ? "the network send queue is full; the message is dropped"
                                                          : "the network thread has stopped; the message is dropped");
}

// The OSC arguments from `first` on; raises (and logs) "Failed to parse OSC arguments: ...".
void convert_osc_arguments(lua_State* L, int first, OscValues& values) {
    if (lua_to_osc_args(L, first, values)) return;
    lua_pushfstring(L, "Failed to parse OSC arguments: %s", lua_tostring(L, -1));
    {
        std::size_t n = 0;
        const char* text = lua_tolstring(L, -1, &n);
        log::error(kScriptingLog, "{}", std::string_view(text, n));
    }
    raise_at_caller(L);
}

// The bytes of the message on the wire: each text NUL-ended and padded to four, a number four.
std::size_t osc_message_size(TextArg address, const OscValues& values) {
    const auto padded = [](std::size_t n) { return (n + 4) & ~std::size_t{3}; };
    std::size_t size = padded(address.size) + padded(1 + static_cast<std::size_t>(values.count));
    for (int i = 0; i < values.count; ++i) {
        const OscValue& v = values.items[i];
        if (v.kind == OscValue::Kind::Int || v.kind == OscValue::Kind::Float) size += 4;
        if (v.kind == OscValue::Kind::Text) size += padded(v.text.size);
    }
    return size;
}

// Raises when the message cannot go out in one datagram, before any of it is copied.
void check_osc_size(lua_State* L, const char* function, TextArg address, const OscValues& values) {
    const std::size_t size = osc_message_size(address, values);
    if (size > kMaxUdpPayload)
        luaL_error(L, "%s: the OSC message is %I bytes, more than one UDP packet holds (%I)", function,
                   static_cast<lua_Integer>(size), static_cast<lua_Integer>(kMaxUdpPayload));
}

int send_osc(lua_State* L) {
    const LuaArgs args{L, "sendOSC"};
    const TextArg address = args.text(1);
    OscValues values;
    convert_osc_arguments(L, 2, values);
    check_osc_size(L, "sendOSC", address, values);
    // Queued all the same: the network thread has the last word, and a send that works clears the fault.
    const ScriptOutputs* outputs = api_handles(L).outputs;
    if (outputs != nullptr && outputs->osc_output_block)
        if (const std::string why = outputs->osc_output_block(); !why.empty()) note_unsent(L, "sendOSC", why);
    send_osc_command(L, "sendOSC", msg::cmd::SendOsc{{std::string(address.view()), osc_arguments(values)}});
    return 0;
}

int send_osc_dest(lua_State* L) {
    const LuaArgs args{L, "sendOSCDest"};
    const TextArg ip = args.text(1);
    const std::uint16_t port = args.u16(2);
    const TextArg address = args.text(3);
    OscValues values;
    convert_osc_arguments(L, 4, values);
    check_osc_size(L, "sendOSCDest", address, values);
    send_osc_command(
        L, "sendOSCDest",
        msg::cmd::SendOscTo{{std::string(address.view()), osc_arguments(values)}, std::string(ip.view()), port});
    return 0;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

TextArg trimmed(TextArg t) {
    while (t.size > 0 && is_space(t.data[0])) {
        ++t.data;
        --t.size;
    }
    while (t.size > 0 && is_space(t.data[t.size - 1])) --t.size;
    return t;
}

// An IPv4 or IPv6 address in canonical form ("10.0.0.1", "[::1]"); false when it is neither.
bool canonical_ip(TextArg t, char (&out)[INET6_ADDRSTRLEN + 2]) {
    if (auto v4 = platform::parse_ipv4(t.view())) {
        const std::string text = platform::ipv4_to_text(*v4);
        std::memcpy(out, text.c_str(), text.size() + 1);
        return true;
    }
    char buffer[INET6_ADDRSTRLEN];
    if (t.size >= sizeof buffer || std::memchr(t.data, '\0', t.size) != nullptr) return false;
    std::memcpy(buffer, t.data, t.size);
    buffer[t.size] = '\0';
    in6_addr address{};
    if (inet_pton(AF_INET6, buffer, &address) != 1) return false;
    out[0] = '[';
    if (inet_ntop(AF_INET6, &address, out + 1, INET6_ADDRSTRLEN) == nullptr) return false;
    std::strcat(out, "]");
    return true;
}

// The byte an element of a sendUDP table stands for; raises the element's message otherwise.
std::uint8_t udp_byte(lua_State* L, lua_Integer position) {
    int whole = 0;
    const lua_Integer value = lua_tointegerx(L, -1, &whole);
    if (lua_type(L, -1) == LUA_TNUMBER) {
        const lua_Number d = lua_tonumber(L, -1);
        const bool integral = whole != 0 || (std::isfinite(d) && d == std::floor(d));
        if (integral) {
            if (whole != 0 && value >= 0 && value <= 255) return static_cast<std::uint8_t>(value);
            if (whole != 0)
                luaL_error(L, "sendUDP: byte %I is %I, must be 0-255", position, value);
            else
                luaL_error(L, "sendUDP: byte %I is %s, must be 0-255", position, luaL_tolstring(L, -1, nullptr));
        }
    }
    luaL_error(L, "sendUDP: byte %I must be a whole number, got %s", position, luaL_tolstring(L, -1, nullptr));
    __builtin_unreachable();
}

// Checks the table's bytes, t[1] up to the first nil; the count.
std::size_t check_udp_table(lua_State* L, int table) {
    lua_Integer i = 1;
    for (;; ++i) {
        if ((i & 1023) == 0) check_time_limit(L);
        if (lua_rawgeti(L, table, i) == LUA_TNIL) break;
        (void)udp_byte(L, i);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return static_cast<std::size_t>(i - 1);
}

int send_udp(lua_State* L) {
    const LuaArgs args{L, "sendUDP"};
    const TextArg host = args.text(1);
    const std::uint16_t port = args.u16(2);
    char canonical[INET6_ADDRSTRLEN + 2];
    if (!canonical_ip(trimmed(host), canonical)) {
        lua_pushliteral(L, "sendUDP: not an IP address: ");
        lua_pushvalue(L, 1);
        lua_concat(L, 2);
        raise_at_caller(L);
    }
    if (port == 0) return luaL_error(L, "sendUDP: port must be 1-65535");
    std::size_t size = 0;
    const int data_type = lua_type(L, 3);
    const char* bytes = nullptr;
    if (data_type == LUA_TSTRING)
        bytes = lua_tolstring(L, 3, &size);
    else if (data_type == LUA_TTABLE)
        size = check_udp_table(L, 3);
    else
        return luaL_error(L, "sendUDP: data must be a string or a table of bytes, got %s", lua_type_name(L, 3));
    if (size > kMaxUdpPayload)
        return luaL_error(L, "sendUDP: %I bytes is more than one UDP packet holds (%I)", static_cast<lua_Integer>(size),
                          static_cast<lua_Integer>(kMaxUdpPayload));
    std::expected<void, core::SendError> sent;
    {
        msg::cmd::SendUdp command;
        command.host = canonical;
        command.port = port;
        if (bytes != nullptr) {
            command.payload.assign(bytes, bytes + size);
        } else {
            command.payload.reserve(size);
            for (std::size_t i = 1; i <= size; ++i) {
                lua_rawgeti(L, 3, static_cast<lua_Integer>(i));
                command.payload.push_back(static_cast<std::uint8_t>(lua_tointeger(L, -1)));
                lua_pop(L, 1);
            }
        }
        sent = send_command(L, std::move(command));
    }
    if (!sent && sent.error() == core::SendError::Full)
        return luaL_error(L, "sendUDP: the network send queue is full; the datagram is dropped");
    if (!sent) return luaL_error(L, "sendUDP: sending on a closed channel");
    return 0;
}

int send_artnet(lua_State* L) {
    const LuaArgs args{L, "sendArtnet"};
    const std::uint16_t universe = args.u16(1);
    const std::uint16_t channel = args.u16(2);
    const std::uint8_t value = args.u8(3);
    (void)send_command(L, msg::cmd::SendArtnetDmx{universe, channel, value});
    return 0;
}

void check_sacn_universe(lua_State* L, std::uint16_t universe) {
    if (universe < 1 || universe > 63999) luaL_error(L, "sACN universe must be 1-63999, got %d", int{universe});
}

void check_sacn_channel(lua_State* L, std::uint16_t channel) {
    if (channel < 1 || channel > kSacnSlots) luaL_error(L, "sACN channel must be 1-512, got %d", int{channel});
}

void send_sacn_command(lua_State* L, msg::SacnCommand command) {
    (void)send_command(L, msg::cmd::SendSacn{std::move(command)});
}

int send_sacn(lua_State* L) {
    const LuaArgs args{L, "sendSACN"};
    const std::uint16_t universe = args.u16(1);
    const std::uint16_t channel = args.u16(2);
    const std::uint8_t value = args.u8(3);
    check_sacn_universe(L, universe);
    check_sacn_channel(L, channel);
    send_sacn_command(L, msg::sacn::SetChannels{{value}, universe, channel});
    return 0;
}

int send_sacn_frame(lua_State* L) {
    const LuaArgs args{L, "sendSACNFrame"};
    const std::uint16_t universe = args.u16(1);
    args.table(2);
    lua_Integer count = 0;
    for (lua_Integer i = 1;; ++i) {
        if ((i & 1023) == 0) check_time_limit(L);
        if (lua_rawgeti(L, 2, i) == LUA_TNIL) break;
        (void)args.u8_element(2, i);
        lua_pop(L, 1);
        count = i;
    }
    lua_pop(L, 1);
    const std::uint16_t start = args.absent(3) ? std::uint16_t{1} : args.u16(3);
    check_sacn_universe(L, universe);
    check_sacn_channel(L, start);
    if (start + count > kSacnSlots + 1)
        return luaL_error(L, "%I values from channel %d run past channel 512", count, int{start});
    {
        std::vector<std::uint8_t> values;
        values.reserve(static_cast<std::size_t>(count));
        for (lua_Integer i = 1; i <= count; ++i) {
            lua_rawgeti(L, 2, i);
            values.push_back(static_cast<std::uint8_t>(unsigned_value(L, -1, 255)));
            lua_pop(L, 1);
        }
        send_sacn_command(L, msg::sacn::SetChannels{std::move(values), universe, start});
    }
    return 0;
}

int set_sacn_destination(lua_State* L) {
    const LuaArgs args{L, "setSACNDestination"};
    const std::uint16_t universe = args.u16(1);
    const TextArg ip = args.absent(2) ? TextArg{} : trimmed(args.text(2));
    check_sacn_universe(L, universe);
    std::uint32_t address = 0;
    bool unicast = false;
    if (ip.size > 0) {
        bool valid = false;
        {
            const auto parsed = platform::parse_ipv4(ip.view());
            valid = parsed.has_value();
            if (valid) address = *parsed;
        }
        if (!valid) {
            lua_pushliteral(L, "not an IPv4 address: ");
            lua_pushlstring(L, ip.data, ip.size);
            lua_concat(L, 2);
            raise_at_caller(L);
        }
        unicast = true;
    }
    send_sacn_command(L, msg::sacn::SetDestination{universe, unicast ? std::optional(address) : std::nullopt});
    return 0;
}

int stop_sacn(lua_State* L) {
    const LuaArgs args{L, "stopSACN"};
    const std::uint16_t universe = args.u16(1);
    check_sacn_universe(L, universe);
    send_sacn_command(L, msg::sacn::StopUniverse{universe});
    return 0;
}

}  // namespace

std::vector<ApiFunction> network_api_functions(const ApiHandles& handles) {
    void* context = const_cast<ApiHandles*>(&handles);
    return {{"sendOSC", send_osc, context},
            {"sendOSCDest", send_osc_dest, context},
            {"sendArtnet", send_artnet, context},
            {"sendUDP", send_udp, context},
            {"sendSACN", send_sacn, context},
            {"sendSACNFrame", send_sacn_frame, context},
            {"setSACNDestination", set_sacn_destination, context},
            {"stopSACN", stop_sacn, context}};
}

}  // namespace nv::scripting
