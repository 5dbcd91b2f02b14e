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

// The least the full panel's minimum width can be at `scale`, from one measured at
// `measured_scale`: its parts grow with the scale, none faster than in proportion. The full panel
// shows when the window has that room, and measures itself there; the kept measure is then the
// one at this scale, so the choice settles at once and a minimum kept from another size never
// holds the compact view at a size where the full panel fits.
function full_minimum_at(measured, measured_scale, scale) {
    const m = Number(measured), from = Number(measured_scale), to = Number(scale);
    if (!(isFinite(m) && m > 0))
        return 0;
    if (!(isFinite(from) && from > 0 && isFinite(to) && to > 0) || to >= from)
        return m;
    return m * to / from;
}

// The window's minimum height follows the shown view, never below 150.
function minimum_height(view_minimum_height) {
    const m = Number(view_minimum_height);
    return Math.max(150, Math.ceil((isFinite(m) && m > 0 ? m : 0) + 16));
}

// The full panel's timecode scale: it grows with the window once that is a tenth larger than the
// default, so a window about the default size keeps the header's arrangement.
function timecode_scale(ui_scale) {
    const s = Number(ui_scale);
    return isFinite(s) ? Math.max(1, 0.9 * s) : 1;
}

// The size-derived scale of the window's texts, never below 1.
function ui_scale(width, height) {
    const s = Math.min(width / 600, height / 300);
    return isFinite(s) && s > 1 ? s : 1.0;
}
