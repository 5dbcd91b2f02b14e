// sendMidiCC and sendMidiNote: checked values queued on the MIDI worker's output channel, never
// waiting. A note's NoteOn and NoteOff are queued together or not at all: a lone NoteOn would hang.
#include "scripting/lua_args.h"
#include "scripting/script_api.h"

namespace nv::scripting {

namespace {

struct MidiValues {
    std::uint8_t channel, number, value;
};

// Converts and checks (channel 1-16, then the two data bytes 0-127); raises otherwise.
MidiValues check_midi(lua_State* L, const char* function, const char* number_name, const char* value_name) {
    const LuaArgs args{L, function};
    const MidiValues v{args.u8(1), args.u8(2), args.u8(3)};
    if (v.channel < 1 || v.channel > 16) luaL_error(L, "MIDI channel must be 1-16, got %d", int{v.channel});
    if (v.number > 127) luaL_error(L, "MIDI %s must be 0-127, got %d", number_name, int{v.number});
    if (v.value > 127) luaL_error(L, "MIDI %s must be 0-127, got %d", value_name, int{v.value});
    const ScriptOutputs* outputs = api_handles(L).outputs;
    if (outputs == nullptr || !outputs->midi_connected || !outputs->midi_connected->load())
        luaL_error(
            L,
            "No MIDI output device connected \xE2\x80\x94 select one in Settings (see the log if it failed to open)");
    return v;
}

int send_midi_cc(lua_State* L) {
    const MidiValues v = check_midi(L, "sendMidiCC", "controller", "value");
    // A full queue or a worker that is gone loses the message.
    (void)api_handles(L).outputs->midi.try_send(
        msg::midi_out::ControlChange{static_cast<std::uint8_t>(v.channel - 1), v.number, v.value});
    return 0;
}

int send_midi_note(lua_State* L) {
    const MidiValues v = check_midi(L, "sendMidiNote", "note", "velocity");
    const auto channel = static_cast<std::uint8_t>(v.channel - 1);
    (void)api_handles(L).outputs->midi.try_send_pair(msg::midi_out::NoteOn{channel, v.number, v.value},
                                                     msg::midi_out::NoteOff{channel, v.number});
    return 0;
}

}  // namespace

std::vector<ApiFunction> midi_api_functions(const ApiHandles& handles) {
    void* context = const_cast<ApiHandles*>(&handles);
    return {{"sendMidiCC", send_midi_cc, context}, {"sendMidiNote", send_midi_note, context}};
}

}  // namespace nv::scripting
