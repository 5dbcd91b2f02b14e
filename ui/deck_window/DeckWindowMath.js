.pragma library

// Deck window sizing: the full panel from 500 px, or from its own minimum plus the margins where
// that is wider; the compact view below.
function full_panel_threshold(full_minimum_width) {
    const m = Number(full_minimum_width);
    return Math.max(500, (isFinite(m) && m > 0 ? m : 0) + 16);
}

function shows_full_panel(window_width, full_minimum_width) {
    return window_width >= full_panel_threshold(full_minimum_width);
}

// The full panel's minimum width at `scale`, from one measured at `measured_scale`: its parts
// grow with the scale at most in proportion, so this never falls short once the panel shows at
// that scale and is measured again; the compact view then never keeps a minimum from another size.
function full_minimum_at(measured, measured_scale, scale) {
    const m = Number(measured), from = Number(measured_scale), to = Number(scale);
    if (!(isFinite(m) && m > 0))
        return 0;
    return isFinite(from) && from > 0 && isFinite(to) && to > 0 ? m * to / from : m;
}

// The window's minimum height follows the shown view, never below 150.
function minimum_height(view_minimum_height) {
    const m = Number(view_minimum_height);
    return Math.max(150, Math.ceil((isFinite(m) && m > 0 ? m : 0) + 16));
}

// The size-derived scale of the window's texts, never below 1.
function ui_scale(width, height) {
    const s = Math.min(width / 600, height / 300);
    return isFinite(s) && s > 1 ? s : 1.0;
}
