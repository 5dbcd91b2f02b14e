.pragma library
.import "../widgets/WidgetMath.js" as WidgetMath

// The Look/Feel page's pure rules: its option lists, the "Decks" choice, the help texts and the
// HSV swatch colour.

const fader_modes = ["Off", "LTP", "HTP", "Xfade", "LHTP"];
const waveform_styles = ["Regular", "Solarized", "Muted", "Gangrene", "Blue Steel", "HSV"];
const deck_options = [{ label: "2", value: 2 }, { label: "4", value: 4 }, { label: "6", value: 6 }];
const hsv_style = 5;

const help = {
    always_request_waveforms: "Request a fresh waveform from the gateway every time a track loads, even when a cached copy is already available.\n\nUse this if cached waveforms are stale or incomplete. Costs one transfer per track load.",
    restore_window_layout: "Windows open at launch where they were when the app closed. Ones whose display isn't connected stay closed.",
    decks: "**2** \u2014 show decks 1 and 2 only (decks 3 and 4 still run).\n\n**4** \u2014 four decks.\n\n**6** \u2014 six decks in the stacked layout; the grid shows decks 1-4. Decks 5 and 6 go out over TCNet only where TCNet Routing puts them, and aren't driven by mixer upfaders.",
    waveform_cues: "Draw the cue list and the DJ software's hot/memory cues over each deck's waveform.",
    deck_cue_lists: "Show the cue list under each deck. Off hides it; the cues stay in the Cue List window and on the waveform."
};

// The value "Decks" shows: 2 in two-deck mode, else the deck count (which may match no option).
function decks_value(form) {
    return form.two_decks_mode ? 2 : (Number(form.deck_count) || 0);
}

// What a pick of "Decks" writes, both fields in one write.
function decks_fields(value) {
    const v = Number(value);
    return { two_decks_mode: Math.abs(v - 2) < 1e-6, deck_count: Math.abs(v - 6) < 1e-6 ? 6 : 4 };
}

function shows_picker(form) {
    return Math.abs(Number(form.waveform_shader) - hsv_style) < 1e-6;
}

// A form component as a slider can show it: held to 0..1, NaN as 0.
function unit(x) {
    const n = Number(x);
    return n > 0 ? (n < 1 ? n : 1) : 0;
}

// The swatch colour as {r, g, b} (0..255) in 32-bit float arithmetic, as the waveform shader
// computes it: h wraps, s and v are held to 0..1, a channel's exact .5 rounds down and a
// channel that is not a number (a huge hue) is 0.
function swatch_rgb(h, s, v) {
    const f = Math.fround;
    s = f(unit(s));
    v = f(unit(v));
    let hue = f(f(f(Number(h)) * 360) % 360);
    if (hue < 0)
        hue = f(hue + 360);
    const p = f(hue / 60);
    const c = f(s * v);
    const x = f(c * f(1 - Math.abs(f(f(p % 2) - 1))));
    const sector = isNaN(p) || p < 0 ? 0 : Math.floor(p);
    const by_sector = [[c, x, 0], [x, c, 0], [0, c, x], [0, x, c], [x, 0, c], [c, 0, x]];
    const rgb = by_sector[sector] || [0, 0, 0];
    const m = f(v - c);
    const channel = (comp) => {
        const y = f(f(comp + m) * 255);
        return isNaN(y) ? 0 : Math.max(0, Math.min(WidgetMath.round_half_down(y), 255));
    };
    return { r: channel(rgb[0]), g: channel(rgb[1]), b: channel(rgb[2]) };
}

function swatch_color(Qt, form) {
    const c = swatch_rgb(form.hsv_h, form.hsv_s, form.hsv_v);
    return Qt.rgba(c.r / 255, c.g / 255, c.b / 255, 1);
}
