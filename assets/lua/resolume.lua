-- Resolume Arena / Avenue over OSC, for Nembra Viewer scripts.
--
-- In Resolume: Preferences > OSC, switch OSC Input on. Its port is 7000 by default, which is
-- where this library sends unless you call resolume.setTarget(host, port).
-- Layers, clips, columns, decks and dashboard links count from 1, as in Resolume.
-- Levels are 0-1 (0.5 is half); switches take true or false.
--
-- Examples:
--   resolume.triggerClip(2, 5)      -- launch clip 5 of layer 2
--   resolume.layerOpacity(1, 0.5)   -- layer 1 at half opacity
--   resolume.setTarget("10.0.0.20") -- Resolume on another computer, port 7000
local M = { host = "127.0.0.1", port = 7000 }

local function finite(v)
    return type(v) == "number" and v == v and v > -math.huge and v < math.huge
end

-- The checks below raise at level 3: the line of the script that called the public function.
local function whole(role, v)
    if not finite(v) or v < 1 or v ~= math.floor(v) then
        error(string.format("resolume: %s must be a whole number from 1, got %s", role, tostring(v)), 3)
    end
    return math.floor(v)
end

local function level(role, v)
    if not finite(v) or not (v >= 0 and v <= 1) then
        error(string.format("resolume: %s must be 0-1, got %s", role, tostring(v)), 3)
    end
    return v + 0.0
end

local function link(v)
    if not finite(v) or v < 1 or v > 8 or v ~= math.floor(v) then
        error(string.format("resolume: dashboard link must be 1-8, got %s", tostring(v)), 3)
    end
    return math.floor(v)
end

local function cue_point(v)
    if not finite(v) or v < 1 or v > 6 or v ~= math.floor(v) then
        error(string.format("resolume: cue point must be 1-6, got %s", tostring(v)), 3)
    end
    return math.floor(v)
end

local function choice(role, v)
    if type(v) == "string" then return v end
    if not finite(v) or v < 0 or v ~= math.floor(v) then
        error(string.format("resolume: %s must be a name or a whole number from 0, got %s", role, tostring(v)), 3)
    end
    return math.floor(v)
end

local function amount(role, v)
    if not finite(v) then
        error(string.format("resolume: %s must be a number, got %s", role, tostring(v)), 3)
    end
    return v + 0.0
end

local function layer_path(layer)
    return string.format("/composition/layers/%d", layer)
end

local function clip_path(layer, clip)
    return string.format("/composition/layers/%d/clips/%d", layer, clip)
end

local function set(address, ...)
    sendOSCDest(M.host, M.port, address, ...)
end

-- Resolume's buttons latch: release first, then press, so a press never lands on a held button.
local function press(address)
    sendOSCDest(M.host, M.port, address, 0)
    sendOSCDest(M.host, M.port, address, 1)
end

local function switch(on)
    return on and 1 or 0
end

-- Any OSC message to Resolume (address, then arguments).
function M.send(address, ...)
    sendOSCDest(M.host, M.port, address, ...)
end

-- Where Resolume is. `port` defaults to 7000.
function M.setTarget(host, port)
    M.host = host
    M.port = port or 7000
end

----------------------------------------------------------------------
-- Clips and columns
----------------------------------------------------------------------

-- Launch a clip.
function M.triggerClip(layer, clip) press(clip_path(whole("layer", layer), whole("clip", clip)) .. "/connect") end
-- Select a clip without launching it.
function M.selectClip(layer, clip) press(clip_path(whole("layer", layer), whole("clip", clip)) .. "/select") end
-- Launch every clip of a column.
function M.triggerColumn(column)
    press(string.format("/composition/columns/%d/connect", whole("column", column)))
end
-- Stop what a layer plays.
function M.clearLayer(layer) press(layer_path(whole("layer", layer)) .. "/clear") end
-- Stop every layer.
function M.clearAll() press("/composition/disconnectall") end

----------------------------------------------------------------------
-- Layers
----------------------------------------------------------------------

-- Layer opacity, 0-1.
function M.layerOpacity(layer, value)
    set(layer_path(whole("layer", layer)) .. "/video/opacity", level("opacity", value))
end
-- Layer master, 0-1.
function M.layerMaster(layer, value)
    set(layer_path(whole("layer", layer)) .. "/master", level("master", value))
end
-- Bypass a layer (true) or bring it back (false).
function M.bypassLayer(layer, bypassed)
    set(layer_path(whole("layer", layer)) .. "/bypassed", switch(bypassed))
end

-- Composition

-- Composition master, 0-1.
function M.master(value) set("/composition/master", level("master", value)) end
-- Tap the tempo.
function M.tapTempo() press("/composition/tempocontroller/tempotap") end
-- Restart the beat at the downbeat.
function M.resync() press("/composition/tempocontroller/resync") end
-- Set any control in its own units (pixels, degrees, BPM): resolume.absolute(address, 128).
function M.absolute(address, value)
    set(address, "a", amount("value", value))
end
-- Change any control by an amount: op is "+", "-" or "*".
function M.relative(address, op, value)
    if op ~= "+" and op ~= "-" and op ~= "*" then
        error(string.format("resolume: op must be \"+\", \"-\" or \"*\", got %s", tostring(op)), 2)
    end
    set(address, op, amount("amount", value))
end

-- Composition

-- Composition speed, 0-1.
function M.speed(value) set("/composition/speed", level("speed", value)) end
-- Bypass the composition (true) or bring it back (false).
function M.bypass(bypassed) set("/composition/bypassed", switch(bypassed)) end
-- Composition opacity, 0-1.
function M.opacity(value) set("/composition/video/opacity", level("opacity", value)) end
-- Composition volume, 0-1.
function M.volume(value) set("/composition/audio/volume", level("volume", value)) end
-- Composition pan, 0-1 (0.5 is centre).
function M.pan(value) set("/composition/audio/pan", level("pan", value)) end
-- Launch the next or the previous column.
function M.nextColumn() press("/composition/connectnextcolumn") end
function M.prevColumn() press("/composition/connectprevcolumn") end
-- Switch to a deck.
function M.selectDeck(deck) press(string.format("/composition/decks/%d/select", whole("deck", deck))) end
-- Switch to the next or the previous deck.
function M.nextDeck() press("/composition/selectnextdeck") end
function M.prevDeck() press("/composition/selectprevdeck") end
-- A composition dashboard link (1-8), 0-1.
function M.dashboard(n, value)
    set(string.format("/composition/dashboard/link%d", link(n)), level("dashboard", value))
end
-- Start or stop the recorder.
function M.record() press("/composition/recorder/record") end
-- Crossfader position, 0 side A to 1 side B.
function M.crossfader(value) set("/composition/crossfader/phase", level("crossfader", value)) end
-- Snap the crossfader to side A or B.
function M.crossfaderA() press("/composition/crossfader/sidea") end

function M.crossfaderB() press("/composition/crossfader/sideb") end
-- Nudge the tempo down or up while held (true), let go with false.
function M.tempoPull(held) set("/composition/tempocontroller/tempopull", switch(held)) end
function M.tempoPush(held) set("/composition/tempocontroller/tempopush", switch(held)) end
-- Metronome on or off.
function M.metronome(on) set("/composition/tempocontroller/metronome", switch(on)) end

----------------------------------------------------------------------
-- More on layers
----------------------------------------------------------------------

-- Select a layer.
function M.selectLayer(layer) press(layer_path(whole("layer", layer)) .. "/select") end
-- Solo a layer (true) or unsolo it (false).
function M.soloLayer(layer, solo) set(layer_path(whole("layer", layer)) .. "/solo", switch(solo)) end
-- Layer speed, 0-1.
function M.layerSpeed(layer, value)
    set(layer_path(whole("layer", layer)) .. "/speed", level("speed", value))
end
-- Layer volume, 0-1.
function M.layerVolume(layer, value)
    set(layer_path(whole("layer", layer)) .. "/audio/volume", level("volume", value))
end
-- Layer pan, 0-1 (0.5 is centre).
function M.layerPan(layer, value)
    set(layer_path(whole("layer", layer)) .. "/audio/pan", level("pan", value))
end
-- Launch the next or the previous clip of a layer.
function M.nextClip(layer) press(layer_path(whole("layer", layer)) .. "/connectnextclip") end
function M.prevClip(layer) press(layer_path(whole("layer", layer)) .. "/connectprevclip") end
-- Blend mode of a layer: a name such as "Add" or "Alpha", or its number in Resolume's list.
function M.layerBlendMode(layer, mode)
    set(layer_path(whole("layer", layer)) .. "/video/mixer/blendmode", choice("blend mode", mode))
end
-- Transition time of a layer, 0-1.
function M.layerTransition(layer, value)
    set(layer_path(whole("layer", layer)) .. "/transition/duration", level("transition", value))
end
-- A layer dashboard link (1-8), 0-1.
function M.layerDashboard(layer, n, value)
    set(string.format("/composition/layers/%d/dashboard/link%d", whole("layer", layer), link(n)),
        level("dashboard", value))
end

----------------------------------------------------------------------
-- More on clips
----------------------------------------------------------------------

-- Playhead of a clip, 0 start to 1 end.
function M.clipPosition(layer, clip, value)
    set(clip_path(whole("layer", layer), whole("clip", clip)) .. "/transport/position", level("position", value))
end
-- Clip speed, 0-1.
function M.clipSpeed(layer, clip, value)
    set(clip_path(whole("layer", layer), whole("clip", clip)) .. "/transport/position/behaviour/speed",
        level("speed", value))
end
-- Play direction of a clip: 0 backwards, 1 paused, 2 forwards.
function M.clipDirection(layer, clip, direction)
    set(clip_path(whole("layer", layer), whole("clip", clip)) .. "/transport/position/behaviour/playdirection",
        choice("direction", direction))
end
-- Clip opacity, 0-1.
function M.clipOpacity(layer, clip, value)
    set(clip_path(whole("layer", layer), whole("clip", clip)) .. "/video/opacity", level("opacity", value))
end
-- Jump to cue point n (1-6) of a clip.
function M.clipCue(layer, clip, n)
    press(string.format("/composition/layers/%d/clips/%d/transport/cuepoints/jumpparams/jump%d",
        whole("layer", layer), whole("clip", clip), cue_point(n)))
end
-- Set cue point n (1-6) of a clip at its playhead.
function M.setClipCue(layer, clip, n)
    press(string.format("/composition/layers/%d/clips/%d/transport/cuepoints/setparams/set%d",
        whole("layer", layer), whole("clip", clip), cue_point(n)))
end
-- A clip dashboard link (1-8), 0-1.
function M.clipDashboard(layer, clip, n, value)
    set(string.format("/composition/layers/%d/clips/%d/dashboard/link%d", whole("layer", layer),
        whole("clip", clip), link(n)), level("dashboard", value))
end

return M
