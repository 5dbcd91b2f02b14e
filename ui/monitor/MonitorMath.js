.pragma library

// Pure computations of the Monitor window, kept apart from the markup so they can be table-tested.

// One factor for everything the monitor shows: the width against 1280, the height against 180 per
// deck (never fewer than four), kept within 0.6 .. 2.5. A term that is not a number gives way.
function monitor_ui_scale(width, height, deck_count) {
    const w = Math.fround(width / 1280);
    const n = Math.max(Number(deck_count), 4.0);
    const h = Math.fround(height / (n * 180));
    let m = Math.min(w, h);
    if (isNaN(w))
        m = h;
    else if (isNaN(h))
        m = w;
    if (isNaN(m))
        m = 2.5;
    return Math.max(Math.min(m, 2.5), 0.6);
}

// Cards shown for a deck count; a negative or missing count shows none.
function card_count(deck_count) {
    const n = Math.trunc(Number(deck_count));
    return n > 0 ? n : 0;
}

// The cards share what the 35-px toolbar leaves, equally.
function card_height(content_height, deck_count) {
    const n = card_count(deck_count);
    return n > 0 ? Math.max(0, (content_height - 35) / n) : 0;
}

// The card's content row: 99 % of its width and 90 % of its height, centred; the waveform column
// takes 70 % of the row and the information panel the rest.
function card_boxes(width, height) {
    const row_w = 0.99 * width, row_h = 0.9 * height;
    const column = Math.round(row_w * 0.7);
    return {
        row: { x: (width - row_w) / 2, y: (height - row_h) / 2, width: row_w, height: row_h },
        column_width: column,
        panel_x: column,
        panel_width: row_w - column,
    };
}

// Horizontal insets of the panel's rows, 20 on the left and 10 on the right at scale 1: they grow
// with the scale, so large digits keep clear of the card's edge.
function panel_insets(s) {
    const k = Math.max(1, Number(s) || 1);
    return { left: 20 * k, right: 10 * k };
}

// Gap between the tempo and its neighbours in the beat row.
function beat_gap(s) {
    return 10 * Math.max(0.6, Number(s) || 1);
}

// Spacing of the panel's rows: 10 at scale 1, less when the monitor is scaled down, and less again,
// down to 4, where the title block would otherwise be shorter than its title and artist need.
// `spare` is the panel height the rows and the title block's need leave; `gaps` counts the spacings.
function panel_spacing(s, spare, gaps) {
    const full = Math.min(10, 10 * s);
    if (!(gaps > 0) || isNaN(spare))
        return full;
    const least = Math.min(4, full);
    return Math.min(full, Math.max(least, spare / gaps));
}

// Size factor of the title and the artist: 1 while they fit the block wrapped at full size, else as
// much smaller as needed, but never below two thirds.
function title_scale(block_height, need) {
    if (!(need > block_height) || !(block_height > 0))
        return 1;
    return Math.max(2 / 3, block_height / need);
}

// Lines the title may take in a block of `rows` lines: all but one, which the artist keeps.
function title_lines(rows) {
    return Math.max(1, Math.floor(rows) - 1);
}

// Lines left for the artist under a title of `title_used` lines; at least one.
function artist_lines(rows, title_used) {
    return Math.max(1, Math.floor(rows) - title_used);
}

// Share of its natural width a text keeps in `room`: all of it when it fits, none without room.
function fit_share(room, natural) {
    if (!(natural > 0))
        return 1;
    return Math.min(1, Math.max(0, room / natural));
}

// The red frame follows the fader; a level that is not a number counts as fully up.
function border_level(level) {
    return isNaN(level) ? 1 : level;
}

// The progress strip darkens the played part; a fraction that is not a number darkens it all.
function played_fraction(p) {
    return isNaN(p) ? 1 : Math.min(Math.max(p, 0), 1);
}

function live_coloured(live_deck, deck_number) {
    return Math.abs(live_deck - deck_number) < 0.000001;
}

// Tempo with two decimals and no unit, whatever arrives (0 and negative values too).
function tempo_text(bpm) {
    const b = Number(bpm);
    return isFinite(b) ? b.toFixed(2) : "0.00";
}
