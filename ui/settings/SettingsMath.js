.pragma library

// Pure computations of the Settings window, kept apart from the markup so they can be table-tested.

// The scale of the window's controls: the smaller of w / 700 and h / 600, held within 0.7 to 1.2.
function settings_window_scale(w, h) {
    const a = w / 700, b = h / 600;
    let m = (isNaN(a) || b < a) ? b : a;
    m = Math.min(m, 1.2);
    return Math.max(m, 0.7);
}

// Scaled texts stay readable: never below 11 px.
function legible(size) {
    return Math.max(11, size);
}

// The tab column, top to bottom, and the page each tab shows.
const tabs = [
    { text: "Main", page: 0 },
    { text: "Audio", page: 1 },
    { text: "Midi", page: 2 },
    { text: "OSC", page: 3 },
    { text: "DMX", page: 6 },
    { text: "Video", page: 4 },
    { text: "Ableton Link/TCNet", page: 5 },
    { text: "Web", page: 7 },
    { text: "Look/Feel", page: 8 }
];

// The tab name of a page number, "" outside 0 to 8.
function page_name(page) {
    for (let i = 0; i < tabs.length; ++i)
        if (tabs[i].page === page)
            return tabs[i].text;
    return "";
}

function tab_background(current_page, page) {
    return current_page === page ? "#3c3c3c" : "#282828";
}

// Brightening of the Apply button at animation time t (ms): 0 at 0, 1000 ..., 1.5 at 500, 1500 ...
function apply_pulse_factor(t) {
    return Math.abs(Math.sin(t * 360 / 2000 * Math.PI / 180)) * 1.5;
}

// The tab column's and the page's widths in a window `width` wide (8 px padding each side).
function content_split(width) {
    const row = Math.max(0, width - 16);
    return { column: row * 0.3, page: row * 0.7 };
}

// A row of a page: its caption on the left, its control on the right, 8 px apart; the control
// takes `control_share` of the row (0.5 unless given), the caption the rest.
function caption_split(row_width, control_share) {
    const share = control_share === undefined ? 0.5 : control_share;
    const inner = Math.max(0, row_width - 8);
    const control = inner * share;
    return { caption: inner - control, control_x: inner - control + 8, control: control };
}

// How the form shows a stored choice that its list does not offer.
function missing_choice_text(value, empty_text) {
    return value === "" ? empty_text : value + " (not found)";
}

// Two forms are equal when every field is: texts, numbers and flags by value, lists row by row.
function forms_equal(a, b) {
    if (a === b)
        return true;
    if (!a || !b)
        return false;
    const keys = Object.keys(a);
    if (keys.length !== Object.keys(b).length)
        return false;
    for (const k of keys) {
        const x = a[k], y = b[k];
        if (Array.isArray(x) || Array.isArray(y)) {
            if (!Array.isArray(x) || !Array.isArray(y) || x.length !== y.length)
                return false;
            for (let i = 0; i < x.length; ++i)
                if (x[i] !== y[i])
                    return false;
        } else if (x !== y) {
            return false;
        }
    }
    return true;
}

// The form with one field replaced: a new record, the old one left as it was.
function with_field(form, name, value) {
    const next = Object.assign({}, form);
    next[name] = value;
    return next;
}

// What a number field warns about before Apply takes its fallback: "" while the text is a number
// Apply takes (decimal digits, an optional leading "+", at most `max`).
function number_warning(text, max, fallback, what) {
    const ok = /^\+?[0-9]+$/.test(text) && Number(text.replace("+", "")) <= max;
    return ok ? "" : "Not a " + what + ": Apply uses " + fallback;
}

function port_warning(text, fallback) {
    return number_warning(text, 65535, fallback, "port number");
}

// The line beside a service's switch while the service could not start ("" while it runs or is
// off): the shell's `service_faults` holds the cause by service key.
const fault_colour = "#ff6e6e";
function service_fault(shell, key) {
    const faults = shell ? shell.service_faults : null;
    const cause = faults ? faults[key] : "";
    return cause ? "Not running: " + cause : "";
}

// The slider step: hundredths over the range 0 to 1, else whole numbers.
function slider_step(from, to) {
    return from === 0 && to === 1 ? 0.01 : 1;
}

// A form text as the number fields read it: digits with an optional sign, fraction and exponent,
// or inf / nan; null for anything else (blanks included).
function form_number(text) {
    if (/^[+-]?(inf|infinity)$/i.test(text))
        return text[0] === "-" ? -Infinity : Infinity;
    if (/^[+-]?nan$/i.test(text))
        return NaN;
    if (/^[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?$/.test(text))
        return Number(text);
    return null;
}

// A DMX number field's edit: a value above `high` becomes its text, below `low` low's text; a
// text that is no number counts as 0; anything else stays as typed. `held` tells a bound was used.
function held_number(text, low, high) {
    if (text === "")
        return { text: "", held: false };
    const n = form_number(text);
    const v = Math.fround(n === null ? 0 : n);
    if (v > high)
        return { text: String(high), held: true };
    if (v < low)
        return { text: String(low), held: true };
    return { text: text, held: false };
}

// Whether Apply takes a DMX field's text as the number typed, within low to high.
function dmx_applies(text, low, high) {
    if (!/^\+?[0-9]+$/.test(text))
        return false;
    const n = Number(text.replace("+", ""));
    return n <= 65535 && n >= low && n <= high;
}

// A toggle row of `row_width`: caption and toggle start at their text widths and share the spare
// width equally until the toggle reaches 60; the caption takes the rest.
function toggle_split(row_width, caption_width, toggle_text_width) {
    const caption = Math.ceil(caption_width), text = Math.ceil(toggle_text_width);
    const spare = Math.max(0, row_width - caption - text);
    const toggle = Math.max(text, Math.min(60, text + spare / 2));
    return { caption: Math.max(caption, row_width - toggle), toggle_x: Math.max(caption, row_width - toggle), toggle: toggle };
}

// A pick of `row` from `values`: the entry there, "" when the list has none.
function entry_at(values, row) {
    return values && row >= 0 && row < values.length ? String(values[row]) : "";
}

// The form with several fields replaced in one write.
function with_fields(form, fields) {
    return Object.assign({}, form, fields);
}

// A stored 32-bit value as the shortest text that reads back as the same value, with the
// locale's decimal separator.
function float_text(value, decimal_point) {
    if (value === undefined || value === null)
        return "";
    const v = Math.fround(Number(value));
    if (!isFinite(v))
        return String(v);
    let text = String(v);
    for (let digits = 1; digits <= 9; ++digits) {
        const candidate = Number(v.toPrecision(digits));
        if (Math.fround(candidate) === v) {
            text = String(candidate);
            break;
        }
    }
    return decimal_point && decimal_point !== "." ? text.replace(".", decimal_point) : text;
}

// A typed decimal number read with the locale's separator; NaN when the text is not one (a full
// stop where the locale writes a comma included).
function locale_number(text, decimal_point) {
    let t = String(text);
    if (decimal_point && decimal_point !== ".") {
        if (t.indexOf(".") >= 0)
            return NaN;
        t = t.replace(decimal_point, ".");
    }
    return /^[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?$/.test(t) ? Number(t) : NaN;
}

// What a typed number stores: the number, or 0 when the text is none.
function typed_number(text, decimal_point) {
    const n = locale_number(text, decimal_point);
    return isNaN(n) ? 0 : n;
}

// The frame-rate list shows 30 before 29.97 while FrameRate orders 29.97 first; the table maps
// both ways.
const frame_rate_texts = ["24fps", "25fps", "30fps", "29.97fps"];
const frame_rate_table = [0, 1, 3, 2];
function frame_rate_row(fps) {
    return fps >= 0 && fps < frame_rate_table.length ? frame_rate_table[fps] : -1;
}
function frame_rate_of_row(row) {
    return row >= 0 && row < frame_rate_table.length ? frame_rate_table[row] : -1;
}

// Milliseconds rounded with halves away from zero, never "-0".
function offset_text(ms) {
    const r = Math.sign(ms) * Math.round(Math.abs(ms));
    return String(r === 0 ? 0 : r) + " ms";
}

// Channel masks: bit i is channel i + 1. At most 32 channels have a bit.
const max_routed_channels = 32;
function channel_routed(mask, channel) {
    return ((mask >>> channel) & 1) === 1;
}
function toggle_channel(mask, channel) {
    return (mask ^ (1 << channel)) | 0;
}

// The row a list offers for a stored value, -1 when it offers none.
function row_of(list, value) {
    return list ? list.indexOf(value) : -1;
}

// What a decimal field warns about before Apply takes its fallback: "" while the text, spaces
// around it dropped, is a finite number above 0 written with a point.
function decimal_warning(text, fallback) {
    const t = String(text).trim();
    const ok = /^[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?$/.test(t) && isFinite(Number(t)) && Number(t) > 0;
    return ok ? "" : "Not a number: Apply uses " + fallback;
}

// The device dropdown's text while no card is chosen: a list of cards asks for a choice.
function capture_card_placeholder(device_count) {
    return device_count > 0 ? "Choose a capture card" : "No capture card found";
}
