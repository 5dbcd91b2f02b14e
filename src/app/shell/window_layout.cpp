#include "app/shell/window_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/log.h"
#include "core/saturate_cast.h"

namespace nv::shell {
namespace {

double monitor_scale(const Monitor& m) { return m.dpi && *m.dpi > 0 ? *m.dpi / 96.0 : 1.0; }

std::optional<std::size_t> deck_number(std::string_view rest) {
    if (rest.empty()) return std::nullopt;
    bool negative = false;
    if (rest.front() == '+' || rest.front() == '-') {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    if (rest.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (const char c : rest) {
        if (c < '0' || c > '9') return std::nullopt;
        if (value > (std::numeric_limits<std::int64_t>::max() - (c - '0')) / 10) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (negative) value = -value;
    if (value < 1 || value > 6) return std::nullopt;
    return static_cast<std::size_t>(value);
}

// First the monitor with the same rectangle and name, else the first with the same name.
std::optional<std::size_t> find_monitor(const std::vector<Monitor>& monitors, const settings::MonitorKey& key) {
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const auto& m = monitors[i];
        if (m.x == key.x && m.y == key.y && m.width == key.width && m.height == key.height && m.name == key.name)
            return i;
    }
    if (key.name)
        for (std::size_t i = 0; i < monitors.size(); ++i)
            if (monitors[i].name == key.name) return i;
    return std::nullopt;
}

// Width and height of the rectangle around all monitors (physical); the given one when the list
// does not hold it.
std::pair<std::uint32_t, std::uint32_t> desktop_extent(const std::vector<Monitor>& monitors, const Monitor& on) {
    std::int64_t left = on.x, top = on.y;
    std::int64_t right = left + on.width, bottom = top + on.height;
    for (const auto& m : monitors) {
        left = std::min<std::int64_t>(left, m.x);
        top = std::min<std::int64_t>(top, m.y);
        right = std::max<std::int64_t>(right, std::int64_t{m.x} + m.width);
        bottom = std::max<std::int64_t>(bottom, std::int64_t{m.y} + m.height);
    }
    return {core::saturate_cast<std::uint32_t>(right - left), core::saturate_cast<std::uint32_t>(bottom - top)};
}

std::int32_t axis(double room, double offset, std::int32_t origin) {
    const double value = room < offset ? room : offset;
    const auto rounded = core::saturate_cast<std::int32_t>(std::round(value));
    // 32-bit addition that wraps like the windowing layer's own coordinates.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(rounded) + static_cast<std::uint32_t>(origin));
}

}  // namespace

std::optional<std::size_t> layout_slot(std::string_view key) {
    for (std::size_t i = 0; i < 10; ++i)
        if (kLayoutKeys[i] == key) return i;
    if (key.starts_with("deck"))
        if (const auto n = deck_number(key.substr(4))) return 9 + *n;
    return std::nullopt;
}

std::vector<settings::WindowLayout> capture_window_geometry(const ScreenPort& port) {
    std::vector<settings::WindowLayout> out;
    const auto monitors = port.monitors();
    for (std::size_t slot = 0; slot < kLayoutKeys.size(); ++slot) {
        const auto facts = port.facts(slot);
        if (!facts || !facts->shown || !facts->native) continue;
        if (!facts->minimized.has_value() || *facts->minimized) continue;
        settings::WindowLayout entry;
        entry.window = std::string(kLayoutKeys[slot]);
        Monitor monitor;
        // A monitor the system cannot describe counts as one at 0, 0.
        if (facts->monitor && *facts->monitor < monitors.size()) monitor = monitors[*facts->monitor];
        entry.monitor = {monitor.name, monitor.x, monitor.y, monitor.width, monitor.height};
        const double s = monitor_scale(monitor);
        const std::int32_t ox = facts->x.value_or(monitor.x);
        const std::int32_t oy = facts->y.value_or(monitor.y);
        entry.x = static_cast<double>(static_cast<std::int64_t>(ox) - monitor.x) / s;
        entry.y = static_cast<double>(static_cast<std::int64_t>(oy) - monitor.y) / s;
        const double scale = facts->scale > 0 ? facts->scale : 1.0;
        entry.width = facts->content_width / scale;
        entry.height = facts->content_height / scale;
        entry.fullscreen = facts->fullscreen;
        out.push_back(std::move(entry));
    }
    return out;
}

void place_window_on_monitor(ScreenPort& port, std::size_t slot, const settings::WindowLayout& saved,
                             const Monitor& monitor) {
    const double s = monitor_scale(monitor);
    // state.json is outside input: offsets that are not numbers count as 0, and a size is kept
    // within the window's own limits and no larger than all monitors together (a window may span
    // several), so no saved value can leave a window too small or too large to use.
    const auto finite = [](double v) { return std::isfinite(v) ? v : 0.0; };
    const auto facts = port.facts(slot).value_or(WindowFacts{});
    const auto desktop = desktop_extent(port.monitors(), monitor);
    const auto size = [&](double v, std::uint32_t least, std::uint32_t most, std::uint32_t room) {
        const double lo = std::max(1.0, static_cast<double>(least));
        const double hi = std::max(lo, std::min({static_cast<double>(most), room / s, 65535.0}));
        return std::clamp(finite(v), lo, hi);
    };
    const double w = size(saved.width, facts.minimum_width, facts.maximum_width, desktop.first);
    const double h = size(saved.height, facts.minimum_height, facts.maximum_height, desktop.second);
    const double room_x = std::max(static_cast<double>(monitor.width) - w * s, 0.0);
    const double room_y = std::max(static_cast<double>(monitor.height) - h * s, 0.0);
    const double off_x = std::max(finite(saved.x) * s, 0.0);
    const double off_y = std::max(finite(saved.y) * s, 0.0);
    port.set_position(slot, axis(room_x, off_x, monitor.x), axis(room_y, off_y, monitor.y));
    port.set_content_size(slot, static_cast<float>(w), static_cast<float>(h));
}

void restore_window_layouts(ScreenPort& port, const std::vector<settings::WindowLayout>& saved,
                            const RestoreActions& actions) {
    if (!port.facts(0)) return;  // the main window is gone
    const auto monitors = port.monitors();
    for (const auto& entry : saved) {
        const auto found = find_monitor(monitors, entry.monitor);
        if (!found) {
            log::info(log::kApp, "Not reopening the {} window: its display isn't connected",
                      log::escape_control(entry.window));
            continue;
        }
        const auto slot = layout_slot(entry.window);
        if (!slot) {
            log::warn(log::kApp, "Unknown window in state.json: {}", log::escape_control(entry.window));
            continue;
        }
        if (!port.facts(*slot)) continue;
        const Monitor& monitor = monitors[*found];
        place_window_on_monitor(port, *slot, entry, monitor);
        if (*slot == 0) {
            if (entry.fullscreen) port.set_fullscreen(0, *found);
            continue;
        }
        if (actions.open) actions.open(*slot);
        place_window_on_monitor(port, *slot, entry, monitor);
        if (entry.fullscreen && actions.deferred_fullscreen) actions.deferred_fullscreen(*slot, *found);
    }
}

}  // namespace nv::shell
