-- disguise (d3) transport control over OSC, for Nembra Viewer scripts.
--
-- In disguise: add an OSC device that receives on port 7401 and an OSC event transport that uses
-- it; the transport acts only while it reads Engaged. Then tell this library where disguise is:
--   disguise.setTarget("10.0.0.10")   -- port 7401 unless you give another
-- Cues are tags of 1 to 3 whole numbers, best written as strings.
--
-- Examples:
--   disguise.play()
--   disguise.cue("1.2.5")
--   disguise.volume(0.8)
local M = {}

local function finite(v)
    return type(v) == "number" and v == v and v > -math.huge and v < math.huge
end

-- Raises at level 3: the line of the script that called the public function.
local function out(word, ...)
    if not M.host then error("disguise: call disguise.setTarget(host, port) first", 3) end
    sendOSCDest(M.host, M.port, "/d3/showcontrol/" .. word, ...)
end

local function level(role, v)
    if not finite(v) or not (v >= 0 and v <= 1) then
        error(string.format("disguise: %s must be 0-1, got %s", role, tostring(v)), 3)
    end
    return v + 0.0
end

-- Where disguise is. `port` defaults to 7401.
function M.setTarget(host, port)
    M.host = host
    M.port = port or 7401
end

-- Any transport command word, then its arguments.
function M.send(command, ...) out(tostring(command), ...) end

-- Transport.
function M.play() out("play") end
function M.playSection() out("playsection") end
function M.loop() out("loop") end
function M.stop() out("stop") end
function M.returnToStart() out("returntostart") end
-- Sections and tracks.
function M.nextSection() out("nextsection") end
function M.previousSection() out("previoussection") end
function M.nextTrack() out("nexttrack") end
function M.previousTrack() out("previoustrack") end
-- Fade the output up or down, or hold it.
function M.fadeUp() out("fadeup") end
function M.fadeDown() out("fadedown") end
function M.hold() out("hold") end

-- Go to a cue by its tag: "1", "1.2" or "1.2.5", or the parts as numbers, cue(1, 2, 5).
-- disguise takes the cue as 1 to 3 whole numbers.
-- cue(1.2) works too, but as a number 1.10 is 1.1, so pass tags as strings.
function M.cue(...)
    local parts = { ... }
    local count = select("#", ...)
    local first = parts[1]
    if count == 1 and (type(first) == "string" or (finite(first) and first ~= math.floor(first))) then
        parts = {}
        for piece in (tostring(first) .. "."):gmatch("([^.]*)%.") do
            parts[#parts + 1] = tonumber(piece) or piece
        end
        count = #parts
    end
    if count < 1 or count > 3 then
        error(string.format("disguise: a cue is 1 to 3 parts, like \"1.2.5\", got %d", count), 2)
    end
    for i = 1, count do
        local part = parts[i]
        if not finite(part) or part < 0 or part ~= math.floor(part) then
            error(string.format("disguise: cue parts must be whole numbers, got %s", tostring(part)), 2)
        end
        parts[i] = math.floor(part)
    end
    out("cue", table.unpack(parts, 1, count))
end
-- Go to a cue given as one number: 1.25 is cue 1.25, 1.1 is cue 1.10.
function M.floatCue(value)
    if not finite(value) or value < 0 then
        error(string.format("disguise: floatCue must be a number from 0, got %s", tostring(value)), 2)
    end
    out("floatcue", value + 0.0)
end
-- Jump to a track by name, or by its track ID.
function M.track(name) out("trackname", tostring(name)) end
function M.trackId(id) out("trackid", tostring(id)) end
-- Master volume, 0-1.
function M.volume(value) out("volume", level("volume", value)) end
-- Master brightness, 0-1.
function M.brightness(value) out("brightness", level("brightness", value)) end
-- Playback speed, above 0 (1 is normal). disguise honours it only with its transport speed
-- control option on.
function M.speed(value)
    if not finite(value) or value <= 0 then
        error(string.format("disguise: speed must be above 0, got %s", tostring(value)), 2)
    end
    out("speed", value + 0.0)
end

return M
