.pragma library

// Pure computations of the shared widgets, kept apart from the markup so they can be table-tested.

function round_half_down(x) {
    return Math.ceil(x - 0.5 - 1e-7);
}

// Scales a colour's HSV value by k (hue, saturation, alpha kept) with the widgets' channel rounding:
// nearest integer, an exact half rounding down. Returns {r, g, b, a} in 0..255.
function scale_value(c, k) {
    const r = c.r, g = c.g, b = c.b;
    const max = Math.max(r, g, b), min = Math.min(r, g, b);
    const v = Math.min(max * k, 1.0);
    if (max <= 0)
        return { r: 0, g: 0, b: 0, a: round_half_down(c.a * 255) };
    const s = (max - min) / max;
    let h = 0;
    const d = max - min;
    if (d > 0) {
        if (max === r)
            h = ((g - b) / d) % 6;
        else if (max === g)
            h = (b - r) / d + 2;
        else
            h = (r - g) / d + 4;
        if (h < 0)
            h += 6;
    }
    const cc = v * s;
    const x = cc * (1 - Math.abs((h % 2) - 1));
    const m = v - cc;
    let rgb;
    if (h < 1) rgb = [cc, x, 0];
    else if (h < 2) rgb = [x, cc, 0];
    else if (h < 3) rgb = [0, cc, x];
    else if (h < 4) rgb = [0, x, cc];
    else if (h < 5) rgb = [x, 0, cc];
    else rgb = [cc, 0, x];
    return {
        r: round_half_down((rgb[0] + m) * 255),
        g: round_half_down((rgb[1] + m) * 255),
        b: round_half_down((rgb[2] + m) * 255),
        a: round_half_down(c.a * 255)
    };
}

function to_qt(Qt, c) {
    return Qt.rgba(c.r / 255, c.g / 255, c.b / 255, c.a / 255);
}

// Colour names and "#rrggbb" texts become colour values (a fully transparent tint changes nothing).
function as_color(Qt, c) {
    return typeof c === "string" ? Qt.tint(c, "transparent") : c;
}

// HSV value divided by (1 + f).
function darken(Qt, color, f) {
    return to_qt(Qt, scale_value(as_color(Qt, color), 1.0 / (1.0 + f)));
}

// HSV value multiplied by (1 + f), capped at full value.
function brighten(Qt, color, f) {
    return to_qt(Qt, scale_value(as_color(Qt, color), 1.0 + f));
}

// Darkening factor of the On Air pulse at animation time t (ms): full brightness at 0, 1000, 2000 ...,
// one third at 500, 1500 ...
function pulse_factor(t) {
    return 2.0 * Math.abs(Math.sin(t * 0.18 * Math.PI / 180.0));
}

// Seven-segment digits follow the display height, capped at 150 px.
function seven_segment_font_size(height) {
    return Math.min(height * 0.88, 150);
}

// Dropdown option list: whether it opens above the box, and its top relative to the box.
function dropdown_opens_upward(box_y_in_window, box_height, rows, window_height) {
    return box_y_in_window + box_height + rows * 30 > window_height;
}

// Where the list goes: below the box while it all fits there, else on the side with more room,
// cut to that room so no row lies outside the window (the list scrolls).
function dropdown_list_place(box_y_in_window, box_height, rows, window_height) {
    const full = rows * 30;
    const below = Math.max(0, window_height - box_y_in_window - box_height);
    const above = Math.max(0, box_y_in_window);
    const upward = dropdown_opens_upward(box_y_in_window, box_height, rows, window_height) && above > below;
    const height = Math.min(full, upward ? above : below);
    return { upward: upward, height: height, y: upward ? -height : box_height };
}

// Overlay scroll bar. offset is the list's scroll offset: 0 at the top, negative when scrolled down.
function scroll_range(content, viewport) {
    return Math.max(content - viewport, 1);
}

function scroll_needed(content, viewport) {
    return content > viewport;
}

function thumb_length(content, viewport) {
    return Math.max(viewport * viewport / Math.max(content, 1), 20);
}

function thumb_travel(content, viewport) {
    return Math.max(viewport - thumb_length(content, viewport), 0);
}

function clamp_thumb(p, travel) {
    const limited = (isNaN(p) || p > travel) ? travel : p;
    return Math.max(limited, 0);
}

function thumb_position(content, viewport, offset) {
    const travel = thumb_travel(content, viewport);
    return clamp_thumb(travel * (-offset / scroll_range(content, viewport)), travel);
}

// The scroll offset that puts the thumb's top at p.
function offset_for_thumb(content, viewport, p) {
    const travel = thumb_travel(content, viewport);
    const clamped = clamp_thumb(p, travel);
    const offset = scroll_range(content, viewport) * (-clamped / Math.max(travel, 1));
    return offset === 0 ? 0 : offset;  // no -0 for a list at its top
}

// How far one wheel event moves a view, in px toward the content's start (positive for a turn
// away from the user): a touchpad's pixel delta as given, else `lines` lines of `line` px per
// notch (120 eighths of a degree), as the desktop scrolls.
function wheel_distance(pixel_delta, angle_delta, lines, line) {
    if (pixel_delta !== 0)
        return pixel_delta;
    return angle_delta / 120 * Math.max(1, lines) * line;
}

// A view's content position moved by a wheel `distance`, kept between `start` and `end` (the
// position that shows the content's end; never before start).
function wheel_position(position, distance, start, end) {
    return Math.max(start, Math.min(position - distance, Math.max(start, end)));
}

// The scale of the window an item is in: its root's ui_scale, else 1.0. Each window scales on its own.
function window_scale(window) {
    const s = window ? window.ui_scale : undefined;
    return typeof s === "number" && isFinite(s) && s > 0 ? s : 1.0;
}

// The height of the window an item is in, 900 while it has none.
function window_height(window) {
    return window && window.height > 0 ? window.height : 900;
}

// The bridge a window carries on its root (`bridge`), or null for a window without one.
function window_bridge(window) {
    return window && window.bridge ? window.bridge : null;
}

// Closes the popup remembered in owner[name] and forgets it first, so its closing handlers
// never see it as the owner's current one.
function close_remembered(owner, name) {
    const old = owner[name];
    owner[name] = null;
    if (old)
        old.close();
}

// Closes the remembered popup, then creates, remembers and opens a new one from `component`.
function reopen(owner, name, component, properties) {
    close_remembered(owner, name);
    const popup = component.createObject(owner, properties || {});
    owner[name] = popup;
    popup.open();
    return popup;
}

// A text size no larger than `wanted` at which a text measured at `reference` px as
// measured_width × measured_height fits a box (text sizes scale linearly). Our 7-segment font is
// wider than the one the size rules were made for, so they are capped by what really fits.
function fit_text_size(wanted, box_width, box_height, measured_width, measured_height, reference) {
    let size = wanted;
    if (measured_width > 0)
        size = Math.min(size, Math.max(0, box_width) * reference / measured_width);
    if (measured_height > 0)
        size = Math.min(size, Math.max(0, box_height) * reference / measured_height);
    return Math.max(1, size);
}

// Timecode B's digits in a W × H window: clamp(min(H − 110, (W − 24) × 0.16), 30, 170), a height
// that is not a number leaving the width's term; the display draws them at min(size × 0.88, 150).
function timecode_b_font_size(width, height) {
    const by_width = (width - 24) * 0.16;
    const by_height = height - 110;
    const rule = isNaN(by_height) ? by_width : Math.min(by_height, by_width);
    return Math.min(Math.min(Math.max(rule, 30), 170) * 0.88, 150);
}

// Timecode B's narrowest window: room for "Off" and n deck buttons of 72, 10 apart, 12 px each side.
function timecode_b_minimum_width(deck_count) {
    const n = Math.max(0, deck_count);
    return Math.max(360, 72 * (n + 1) + 10 * n + 24);
}

// The overlay's digits in a W × H window: min(H × 0.75, W × 150 / 700) × 0.88, an operand that is
// not a number leaving the other.
function overlay_digit_size(width, height) {
    const by_height = height * 0.75;
    const by_width = width * 150 / 700;
    const fit = isNaN(by_height) ? by_width : isNaN(by_width) ? by_height : Math.min(by_height, by_width);
    return Math.min(fit * 0.88, 10000);
}

// Where a page key moves a list of 40 px rows (its contentY; null for any other key): PageDown and
// PageUp by the whole rows the view holds (one at least), Home and End to the list's first and
// last offsets `start` and `end`. Shared by the Set List and the cue tables.
function page_key_offset(key, offset, view_height, start, end) {
    const page = Math.max(1, Math.floor(view_height / 40)) * 40;
    const moves = { [Qt.Key_PageDown]: offset + page, [Qt.Key_PageUp]: offset - page, [Qt.Key_Home]: start,
                    [Qt.Key_End]: end };
    const to = moves[key];
    return to === undefined ? null : Math.max(start, Math.min(to, end));
}

// Moves `list` (40 px rows, scrolled through its ScrollBar `bar`) for a page key without modifiers;
// true when `event` was one. The lists keep no current row to move with it.
function page_key(event, list, bar) {
    if ((event.modifiers & ~Qt.KeypadModifier) !== Qt.NoModifier)
        return false;
    const to = page_key_offset(event.key, list.contentY, list.height, bar.view_start(), bar.view_end());
    if (to === null)
        return false;
    list.contentY = to;
    bar.recently_scrolled = true;
    return true;
}
