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

// The slider step: hundredths over the range 0 to 1, else whole numbers.
function slider_step(from, to) {
    return from === 0 && to === 1 ? 0.01 : 1;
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
