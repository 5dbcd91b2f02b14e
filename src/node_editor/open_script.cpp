#include "node_editor/open_script.h"

#include "core/log.h"
#include "project/cuelist.h"

namespace nv::node_editor {

namespace {

constexpr std::string_view CUE_TEMPLATE = R"lua(
-- Example Lua script for Nembra Viewer

-- Address, Value, Arg1-N
sendOSC("/example/address", 1, 2, 3)

-- Example with destination
sendOSCDest("127.0.0.1", 9000, "/example", 1, 2, 3)

-- Universe, Address, Value
sendArtnet(1, 0, 255)

-- UDP: IP, Port, then a string or a table of bytes
sendUDP("127.0.0.1", 9100, "PLAY\r\n")
-- sendUDP("127.0.0.1", 9100, {0x01, 0xFF})

-- sACN: Universe (1-63999), Channel (1-512), Value. Each universe keeps its
-- channels and keeps being sent (every second) until stopSACN(universe), so
-- these are commented out: uncomment once you mean to drive a rig.
-- sendSACN(1, 1, 255)
-- Several channels at once, starting at channel 10
-- sendSACNFrame(1, {255, 128, 0}, 10)
-- Optional: unicast a universe instead of multicast
-- setSACNDestination(1, "10.0.0.50")

-- Resolume Arena (OSC input on, port 7000): layer 1, clip 3
-- resolume.setTarget("127.0.0.1", 7000)
-- resolume.triggerClip(1, 3)

-- disguise transport (OSC): set its IP and OSC port once, then e.g.
-- disguise.setTarget("10.0.0.30", 7401)
-- disguise.cue("1.2")

-- grandMA3 (OSC entry with prefix gma3, Receive Command on): IP and port once
-- ma.setTarget("10.0.0.40", 8000)
-- ma.go(3)                       -- Go+ Sequence 3
-- ma.cmd("Goto Cue 5 Sequence 3")  -- any command line

-- Midi: Channel (1-16), Note, Velocity (sends Note On then Note Off)
sendMidiNote(1, 60, 127)

-- Midi: Channel (1-16), Controller, Value
sendMidiCC(1, 1, 127)

-- Decks: the live deck, and the deck Timecode B follows (0 = off)
setLiveDeck(1)
setTimecodeBDeck(2)
)lua";

constexpr std::string_view GLOBAL_TEMPLATE = R"lua(
-- Implementable lua functions
local title1 = "something"
function onMeta(deck, title, artist, album)
-- Your code here
-- Example with destination. fuzzyMatch(title, title1) would also match
-- "Something (Extended Mix)" or "something!"; fuzzyFind(title, cues) finds the
-- entry of a table of cues whose title is closest.
if title == title1 then
    sendOSCDest("127.0.0.1", 9000, "/example", title, artist, album)
end

end

function onBeat(deck, beat, bpm)
-- Your code here
end

function onLive(live)
-- Your code here
end

function onDeckSelected(deck)
-- Your code here
end

)lua";

}  // namespace

std::string_view cue_script_template() { return CUE_TEMPLATE; }
std::string_view global_script_template() { return GLOBAL_TEMPLATE; }

OpenScriptRequest cue_script_request(std::int32_t cue_id, std::string title, std::string context) {
    return {cue_id, std::move(title), std::move(context), std::string(CUE_TEMPLATE), 700, 500};
}

OpenScriptRequest global_script_request() { return {-1, "Global Script", "", std::string(GLOBAL_TEMPLATE), 800, 600}; }

std::uint32_t engine_cue_id(std::int32_t editor_cue_id) {
    return editor_cue_id == -1 ? project::GLOBAL_SCRIPT_ID : static_cast<std::uint32_t>(editor_cue_id);
}

ScriptEnginePort::Validation check_script(ScriptEnginePort& engine, const std::string& code, std::int64_t cue_id,
                                          std::chrono::steady_clock::duration wait) {
    const std::optional<std::string> warning =
        cue_id == -1 ? engine.check_duplicate_event_handlers(code) : std::nullopt;
    ScriptEnginePort::Validation result =
        engine.validate_script(code, std::chrono::steady_clock::now() + wait)
            .value_or(ScriptEnginePort::Validation{false, "Failed to receive validation result"});
    if (warning && result.ok) result = {false, *warning};
    return result;
}

void open_script_editor(ScriptEditorPort& window, ScriptHistory& history, ScriptEnginePort& engine,
                        OpenedScript& opened, const OpenScriptRequest& request,
                        std::chrono::steady_clock::duration wait) {
    const bool was_shown = window.is_shown();
    if (!(was_shown && window.cue_id() == request.cue_id)) {
        if (was_shown) {
            const std::string shown = window.script_code();
            if (shown != opened.synced_text)
                engine.set_script(engine_cue_id(static_cast<std::int32_t>(window.cue_id())), shown);
        }
        const std::uint32_t cue = engine_cue_id(request.cue_id);
        const ScriptEnginePort::StoredScript stored =
            engine.request_for_cue(cue, std::chrono::steady_clock::now() + wait);
        window.set_script_titles(request.title, request.context);
        const std::string code = stored.state == ScriptEnginePort::Stored::Text ? stored.text : std::string();
        window.set_editor_text(code);
        window.set_script_text(code);
        opened.synced_text = code;
        if (stored.state == ScriptEnginePort::Stored::None) {
            window.set_example_script(request.example);
            window.set_script_result(true, "");
        } else if (stored.state == ScriptEnginePort::Stored::NoAnswer) {
            window.set_example_script("");
            window.set_script_result(false, "Failed to load the stored script");
        } else {
            const ScriptEnginePort::Validation result = check_script(engine, code, request.cue_id, wait);
            window.set_example_script("");
            window.set_script_result(result.ok, result.ok ? std::string() : result.message);
        }
        window.set_script_cue_id(request.cue_id);
        reset_script_history(history);
        refresh_history_flags(window, history);
        if (window.current_tab() == 1) window.invoke_tab_changed(1);
        window.set_last_error(engine.script_last_error(cue).value_or(""));
    }
    if (was_shown) {
        window.raise();
        return;
    }
    window.set_size(request.width, request.height);
    if (const auto error = window.show()) log::error(log::kApp, "Error showing script editor window: {}", *error);
}

}  // namespace nv::node_editor
