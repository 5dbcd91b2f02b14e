-- AV Stumpfl PIXERA over OSC/UDP, for Nembra Viewer scripts.
--
-- In PIXERA: add an API access with protocol OSC/UDP on a port of your choice. It is off by
-- default, and recent versions may limit it to an allowlist of addresses. Then tell this
-- library where PIXERA is:
--   pixera.setTarget("10.0.0.40", 8000)
-- Timelines are named as in PIXERA ("Timeline 1"); a number is the timeline's index, from 0.
--
-- Examples:
--   pixera.play("Timeline 1")
--   pixera.cue("Timeline 1", "Intro", 2)
local M = {}

local function finite(v)
    return type(v) == "number" and v == v and v > -math.huge and v < math.huge
end

local MODES = { play = 1, pause = 2, stop = 3 }

-- The helpers raise at level 3: the line of the script that called the public function.
local function check_target()
    if not M.host then error("pixera: call pixera.setTarget(host, port) first", 3) end
end

local function compound(method, ...)
    if not M.host then error("pixera: call pixera.setTarget(host, port) first", 3) end
    sendOSCDest(M.host, M.port, "/Pixera/Compound/" .. method, ...)
end

local function name(role, v)
    if type(v) ~= "string" or v == "" then
        error(string.format("pixera: %s must be a name, got %s", role, tostring(v)), 3)
    end
    return v
end

local function seconds(role, v)
    if not finite(v) or v < 0 then
        error(string.format("pixera: %s must be seconds from 0, got %s", role, tostring(v)), 3)
    end
    return v + 0.0
end

local function level(role, v)
    if not finite(v) or not (v >= 0 and v <= 1) then
        error(string.format("pixera: %s must be 0-1, got %s", role, tostring(v)), 3)
    end
    return v + 0.0
end

local function mode(v)
    local m = MODES[v]
    if m then return m end
    if v == 1 or v == 2 or v == 3 then return math.floor(v) end
    error(string.format("pixera: mode must be \"play\", \"pause\" or \"stop\" (or 1-3), got %s", tostring(v)), 3)
end

-- The method and the timeline argument of the transport calls: a name, or an index from 0.
local function timeline_ref(timeline)
    if type(timeline) == "number" then
        if not finite(timeline) or timeline < 0 or timeline ~= math.floor(timeline) then
            error(string.format("pixera: a timeline index is a whole number from 0, got %s", tostring(timeline)), 3)
        end
        return "setTransportModeOnTimelineAtIndex", math.floor(timeline)
    end
    if type(timeline) ~= "string" or timeline == "" then
        error(string.format("pixera: timeline must be a name, got %s", tostring(timeline)), 3)
    end
    return "setTransportModeOnTimeline", timeline
end

-- Where PIXERA is: its IP and the port of its OSC/UDP API access.
function M.setTarget(host, port)
    if type(port) ~= "number" then error("pixera: setTarget needs the port of PIXERA's OSC/UDP API access", 2) end
    M.host = host
    M.port = port
end

-- Any OSC message to PIXERA (address, then arguments).
function M.send(address, ...)
    check_target()
    sendOSCDest(M.host, M.port, address, ...)
end

-- Timeline transport

function M.play(timeline) local method, t = timeline_ref(timeline) compound(method, t, 1) end
function M.pause(timeline) local method, t = timeline_ref(timeline) compound(method, t, 2) end
function M.stop(timeline) local method, t = timeline_ref(timeline) compound(method, t, 3) end
-- Toggle play and pause of a timeline.
function M.toggle(timeline) compound("toggleTransport", name("timeline", timeline)) end
-- Apply a cue by name; `blend` is the blend time in seconds (PIXERA's own when left out).
function M.cue(timeline, cue, blend)
    local t, c = name("timeline", timeline), name("cue", cue)
    if blend == nil then
        compound("applyCueOnTimeline", t, c)
    else
        compound("applyCueOnTimeline", t, c, seconds("blend", blend))
    end
end
-- Apply a cue by number; `blend` as for cue.
function M.cueNumber(timeline, number, blend)
    local t = name("timeline", timeline)
    if not finite(number) then
        error(string.format("pixera: cue number must be a number, got %s", tostring(number)), 2)
    end
    if blend == nil then
        compound("applyCueNumberOnTimeline", t, number)
    else
        compound("applyCueNumberOnTimeline", t, number, seconds("blend", blend))
    end
end
-- Move a timeline's playhead to a time in seconds, and optionally set its mode too.
function M.seek(timeline, time, m)
    local t, s = name("timeline", timeline), seconds("time", time)
    if m == nil then
        compound("setCurrentTimeOfTimelineInSeconds", t, s)
    else
        compound("setCurrentTimeAndTransportModeOfTimelineInSeconds", t, s, mode(m))
    end
end
-- Opacity of a timeline, 0-1.
function M.opacity(timeline, value) compound("setOpacityOnTimeline", name("timeline", timeline), level("opacity", value)) end
-- Any parameter by its path, e.g. pixera.param("Timeline 1.Layer 1.Opacity", 0.5).
function M.param(path, value) compound("setParamValue", name("parameter path", path), value) end
-- Put a resource on a layer, both by path.
function M.assign(resource, layer) compound("assignResourceToLayer", name("resource path", resource), name("layer path", layer)) end

return M
