-- grandMA3 command lines over OSC, for Nembra Viewer scripts.
--
-- In grandMA3: Menu > In & Out > OSC, add an entry with this computer's address and a port, set
-- its prefix to "gma3" and switch Receive and Receive Command on. Then tell this library where
-- the console is:
--   ma.setTarget("10.0.0.30", 8000)
-- Sequences, executors, pages and macros are numbers like 3, or strings like "1.201"
-- (page.executor).
--
-- Examples:
--   ma.go(1)
--   ma.fader(201, 50)
--   ma.cmd("Blackout")
local M = { address = "/gma3/cmd" }

local function finite(v)
    return type(v) == "number" and v == v and v > -math.huge and v < math.huge
end

-- The helpers raise at level 3: the line of the script that called the public function.
local function out(line)
    if not M.host or not M.port then error("ma: call ma.setTarget(host, port) first", 3) end
    sendOSCDest(M.host, M.port, M.address, line)
end

local function number(role, v)
    if not finite(v) then
        error(string.format("ma: %s must be a number, got %s", role, tostring(v)), 3)
    end
    return v
end

local function reference(role, v)
    if type(v) == "number" then
        if not finite(v) or v ~= math.floor(v) then
            error(string.format("ma: %s must be a whole number, got %s", role, tostring(v)), 3)
        end
        return string.format("%d", math.floor(v))
    end
    if type(v) == "string" and v:match("^%d+[%.%d]*$") then return v end
    error(string.format("ma: %s must be a number like 3 or \"1.201\", got %s", role, tostring(v)), 3)
end

-- Where the console is: its IP, the OSC entry's port, and the command address (default
-- /gma3/cmd, for an entry with prefix "gma3").
function M.setTarget(host, port, address)
    M.host = host
    M.port = port
    M.address = address or "/gma3/cmd"
end

-- Any command line, as typed on the console.
function M.cmd(command) out(tostring(command)) end

-- Sequences.
function M.go(seq) out("Go+ Sequence " .. reference("sequence", seq)) end
function M.goBack(seq) out("Go- Sequence " .. reference("sequence", seq)) end
function M.gotoCue(seq, cue) out(string.format("Goto Cue %s Sequence %s", tostring(number("cue", cue)), reference("sequence", seq))) end
function M.off(seq) out("Off Sequence " .. reference("sequence", seq)) end

-- Executors.
function M.goExecutor(exec) out("Go+ Executor " .. reference("executor", exec)) end
function M.offExecutor(exec) out("Off Executor " .. reference("executor", exec)) end
-- Fader of an executor, 0-100 percent.
function M.fader(exec, percent)
    number("percent", percent)
    if not (percent >= 0 and percent <= 100) then
        error(string.format("ma: percent must be 0-100, got %s", tostring(percent)), 2)
    end
    out(string.format("FaderMaster Executor %s At %s", reference("executor", exec), tostring(percent)))
end
-- Run a macro.
function M.macro(n) out("Go+ Macro " .. reference("macro", n)) end
-- Switch to a page.
function M.page(n) out("Page " .. reference("page", n)) end
-- Set speed master n to a BPM.
function M.speedMaster(n, bpm)
    local master = reference("speed master", n)
    out(string.format("Master 3.%s At BPM %.2f", master, number("bpm", bpm)))
end

return M
