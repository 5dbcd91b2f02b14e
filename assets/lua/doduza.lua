-- Doduza over OSC, for Nembra Viewer scripts.
--
-- In Doduza: add an OSC input on a free port. Then tell this library where Doduza is:
--   doduza.setTarget("127.0.0.1", 9000)
-- Output groups (the columns) and layers (the rows) count from 0, as in Doduza. Triggers are
-- sent as OSC true: Doduza reads a number as an absolute value, which would jump, not step.
--
-- Examples:
--   doduza.blackout(0)
--   doduza.next()
--   doduza.min(1, 0.25)
local M = {}

local function finite(v)
    return type(v) == "number" and v == v and v > -math.huge and v < math.huge
end

local GROUP = "/casting/output-groups/%d"
local DIRECTIONS = { up = true, down = true, left = true, right = true, next = true, previous = true }

-- The helpers raise at level 3: the line of the script that called the public function.
local function out(address, ...)
    if not M.host then error("doduza: call doduza.setTarget(host, port) first", 3) end
    sendOSCDest(M.host, M.port, address, ...)
end

local function index(role, v)
    if not finite(v) or v < 0 or v ~= math.floor(v) then
        error(string.format("doduza: %s must be a whole number from 0, got %s", role, tostring(v)), 3)
    end
    return math.floor(v)
end

local function level(role, v)
    if not finite(v) or not (v >= 0 and v <= 1) then
        error(string.format("doduza: %s must be 0-1, got %s", role, tostring(v)), 3)
    end
    return v + 0.0
end

local function navigation(direction, device)
    if type(direction) ~= "string" or not DIRECTIONS[direction] then
        error(string.format("doduza: direction must be up, down, left, right, next or previous, got %s",
            tostring(direction)), 3)
    end
    if device == nil then return "/casting/navigate/" .. direction end
    if type(device) ~= "string" or device == "" then
        error("doduza: device must be the device's UUID", 3)
    end
    return string.format("/device/%s/casting/navigate/%s", device, direction)
end

-- Where Doduza is: its IP and the port of its OSC input.
function M.setTarget(host, port)
    if type(port) ~= "number" then error("doduza: setTarget needs the port of Doduza's OSC input", 2) end
    M.host = host
    M.port = port
end

-- Any OSC message to Doduza (address, then arguments).
function M.send(address, ...) out(address, ...) end

-- Toggle blackout, lock at min or lock at max of an output group.
function M.blackout(group) out(string.format(GROUP, index("output group", group)) .. "/blackout", oscBool(true)) end
function M.lockMin(group) out(string.format(GROUP, index("output group", group)) .. "/lock-min", oscBool(true)) end
function M.lockMax(group) out(string.format(GROUP, index("output group", group)) .. "/lock-max", oscBool(true)) end
-- Hold blackout, min or max of an output group while `held` is true.
function M.holdBlackout(group, held)
    out(string.format(GROUP, index("output group", group)) .. "/blackout/hold", oscBool(held))
end
function M.holdMin(group, held)
    out(string.format(GROUP, index("output group", group)) .. "/lock-min/hold", oscBool(held))
end
function M.holdMax(group, held)
    out(string.format(GROUP, index("output group", group)) .. "/lock-max/hold", oscBool(held))
end
-- Min or max level of an output group, 0-1.
function M.min(group, value)
    out(string.format(GROUP, index("output group", group)) .. "/min", level("min", value))
end
function M.max(group, value)
    out(string.format(GROUP, index("output group", group)) .. "/max", level("max", value))
end
-- Toggle the link between a layer and an output group.
function M.link(layer, group)
    out(string.format("/casting/layers/%d/link/%d", index("layer", layer), index("output group", group)),
        oscBool(true))
end

-- One step in a direction (up, down, left, right, next or previous); nothing at the edge.
-- Without a device it moves the main view; with one, that device's view (its UUID).
function M.navigate(direction, device) out(navigation(direction, device), oscBool(true)) end
function M.up(device) out(navigation("up", device), oscBool(true)) end
function M.down(device) out(navigation("down", device), oscBool(true)) end
function M.left(device) out(navigation("left", device), oscBool(true)) end
function M.right(device) out(navigation("right", device), oscBool(true)) end
function M.next(device) out(navigation("next", device), oscBool(true)) end
function M.previous(device) out(navigation("previous", device), oscBool(true)) end
-- Jump to a position along a direction, 0-1: for "next" 0 is the first page and 1 the last,
-- for "up" 0 is the bottom and 1 the top.
function M.navigateTo(direction, value, device)
    local path = navigation(direction, device)
    out(path, level("position", value))
end

return M
