.pragma library

// Pure computations of the main window, kept apart from the markup so they can be table-tested.

// The window scales its content down with its size, never up, and to 55 % at most.
function main_window_scale(width, height) {
    const rw = width / 1200, rh = height / 900;
    let s = isNaN(rw) ? rh : Math.min(rh, rw);
    s = isNaN(s) ? 1.0 : Math.min(s, 1.0);
    return Math.max(s, 0.55);
}

// Scaled texts stay readable from the mixing desk: never below 9 px.
function legible(size) {
    return Math.max(9, size);
}

function minimum_width(stacked_layout) {
    return stacked_layout ? 900 : 720;
}

function minimum_height(stacked_layout, stacked_active) {
    if (stacked_active)
        return 780;
    return stacked_layout ? 720 : 480;
}

// A minimum or opening size taller or wider than the window's screen would put the lower decks
// out of reach: it gives way to the screen less a window manager's frame, and the deck area
// scrolls instead. screen_length 0 (not known yet) keeps the wanted length.
const screen_frame_room = 60;

function fitted_to_screen(wanted, screen_length) {
    const room = Number(screen_length) - screen_frame_room;
    return isFinite(room) && room > 0 ? Math.min(wanted, Math.max(room, 200)) : wanted;
}

// The mixer row's layout button names the arrangement a click switches to.
function layout_switch_text(stacked_layout) {
    return stacked_layout ? "Grid layout" : "Stacked layout";
}

// The grid holds four decks: with more, it says where the others are.
function grid_hidden_decks_text(stacked_layout, deck_count) {
    return stacked_layout || deck_count <= 4 ? "" : "Decks 5 and 6 show in the stacked layout.";
}

// Grid rows: two decks a row, at most four decks, never below zero rows.
function grid_rows(deck_count) {
    return Math.trunc(Math.max(0, Math.min(deck_count, 4) * 0.5));
}

// The clock of the top row sits between the "On Air" button and the header bar. It never gets
// narrower than reads from the desk (eleven characters at about 20 px); in a narrow window the
// header bar moves right to make that room.
const compact_clock_least = 130;

function compact_clock_width(window_width) {
    return Math.max(compact_clock_least, window_width * 0.3 - 190);
}

function header_bar_x(window_width, stacked_active) {
    return stacked_active ? Math.max(window_width * 0.3, 170 + compact_clock_width(window_width) + 20)
                          : window_width * 0.3;
}

function compact_clock_display_size(window_width) {
    return Math.max(Math.min(compact_clock_width(window_width) / 4.9, 50), 20);
}

// The show timecode is always read whole: a clock's digits shrink to fit their box, in width and in
// height, and never grow past the size asked for. *_at_100: the text's measured size at a font size
// of 100; an unmeasured side (0) does not limit.
function fitted_font_size(font_size, box_width, width_at_100, box_height, height_at_100) {
    let size = font_size;
    if (width_at_100 > 0)
        size = Math.min(size, Math.max(0, box_width) * 100 / width_at_100);
    if (height_at_100 > 0)
        size = Math.min(size, Math.max(0, box_height) * 100 / height_at_100);
    return size;
}

// The wide bar's clock is centred; its digits keep 10 clear of the project column at the left
// (x 10 to 186) and of the same margin at the right, which holds the two buttons.
function bar_clock_free_width(window_width) {
    return Math.max(0, window_width - 2 * 196);
}

// The wordmark ends 10 from the right edge, keeps 10 clear of the header bar's buttons (which can
// be wider than their box in narrow windows) and shrinks to the room between, 240 at most.
function wordmark_width(window_width, header_right) {
    const room = window_width - 10 - (header_right + 10);
    return isNaN(room) ? 240 : Math.max(0, Math.min(240, room));
}

function bar_clock_display_size(window_width, window_height) {
    const by_height = window_height * 0.152, by_width = window_width * 0.128;
    const size = isNaN(by_height) ? by_width : Math.min(by_height, by_width);
    return Math.max(Math.min(size, 136), 56);
}

function clamp_cell(c) {
    const pref = Math.max(0, c.pref);
    return Math.max(c.min, Math.min(pref, c.max));
}

// One box layout along an axis. cells: [{min, pref, max, stretch}]. Every cell starts at its
// preferred size within its bounds; the remaining difference is shared by stretch (equally when
// no cell that can still move has any), repeatedly, never beyond a cell's bounds. Returns
// [{pos, size}].
function box_layout(cells, length, spacing, pad_start, pad_end) {
    const n = cells.length;
    if (n === 0)
        return [];
    const sizes = cells.map(clamp_cell);
    const available = length - pad_start - pad_end - spacing * (n - 1);
    for (let round = 0; round < n + 1; ++round) {
        const diff = available - sizes.reduce((a, b) => a + b, 0);
        if (Math.abs(diff) < 1e-9)
            break;
        const grow = diff > 0;
        const movable = [];
        for (let i = 0; i < n; ++i) {
            if (grow ? sizes[i] < cells[i].max : sizes[i] > cells[i].min)
                movable.push(i);
        }
        if (movable.length === 0)
            break;
        let weight = movable.reduce((a, i) => a + Math.max(0, cells[i].stretch), 0);
        const share = (i) => weight > 0 ? Math.max(0, cells[i].stretch) / weight : 1 / movable.length;
        if (weight <= 0)
            weight = 0;
        let moved = 0;
        for (const i of movable) {
            const wanted = sizes[i] + diff * share(i);
            const bounded = Math.max(cells[i].min, Math.min(wanted, cells[i].max));
            moved += Math.abs(bounded - sizes[i]);
            sizes[i] = bounded;
        }
        if (moved < 1e-9)
            break;
    }
    const boxes = [];
    let pos = pad_start;
    for (let i = 0; i < n; ++i) {
        boxes.push({ pos: pos, size: sizes[i] });
        pos += sizes[i] + spacing;
    }
    return boxes;
}

// Constraints of a column of cells: the sums plus spacing and padding.
function column_minimum(cells, spacing, padding) {
    if (cells.length === 0)
        return padding;
    return cells.reduce((a, c) => a + c.min, 0) + spacing * (cells.length - 1) + padding;
}

// Shortcut keys of the main window. Returns {action: "layout" | "live" | "settings" | "deck", deck}
// or null. Digits ignore Shift; "," works with and without Control; nothing else takes modifiers.
const key_tab = 0x01000001, key_space = 0x20, key_comma = 0x2c, key_1 = 0x31, key_6 = 0x36;
const shift = 0x02000000, control = 0x04000000, keypad = 0x20000000;

function shortcut(key, modifiers) {
    const mods = modifiers & ~keypad;
    if (key >= key_1 && key <= key_6)
        return (mods & ~shift) === 0 ? { action: "deck", deck: key - key_1 + 1 } : null;
    if (key === key_comma)
        return (mods === 0 || mods === control) ? { action: "settings" } : null;
    if (mods !== 0)
        return null;
    if (key === key_tab)
        return { action: "layout" };
    if (key === key_space)
        return { action: "live" };
    return null;
}

// Digit n selects deck n only while that many decks are shown.
function deck_selectable(n, deck_count) {
    return n <= deck_count + 0.000001;
}

// The mixer source row's text, or "" when the list has no such row.
function row_text(list, index) {
    return list && index >= 0 && index < list.length ? String(list[index]) : "";
}

// The whole arrangement's conditions. stacked_active: the clock and the name field move into the
// top and mixer rows (five or six decks, stacked).
function many_decks(deck_count) {
    return deck_count > 4;
}

function stacked_active(stacked_layout, deck_count) {
    return deck_count >= 5 && stacked_layout;
}

// Months with a corner ribbon; any other month has none.
const ribbon_months = [6, 7, 10, 11, 12];

function ribbon_month(month) {
    for (const m of ribbon_months) {
        if (Math.abs(month - m) < 0.000001)
            return m;
    }
    return 0;
}

// June's rainbow ends flush in the corner; the other ribbons run 20 past the top and right edges.
function ribbon_inset(month) {
    return ribbon_month(month) === 6 ? 0 : -20;
}

// Stacked list: one cell per deck (at least 120 x scale high, 100 x scale from five decks, or the
// panel's own minimum where that is more, so its texts and buttons stay whole), then the two-deck
// filler. Panel bounds come from the panels; a preferred size below 0 counts as 0.
function stack_spacing(deck_count) {
    return deck_count > 4 ? 10 : 20;
}

function stack_panel_minimum(deck_count, scale) {
    return (deck_count > 4 ? 100 : 120) * scale;
}

function stack_cells(deck_count, scale, panels) {
    const cells = [];
    const min = stack_panel_minimum(deck_count, scale);
    for (let i = 0; i < Math.max(0, deck_count); ++i) {
        const p = panels[i] || { pref: 0, max: Infinity };
        const cell_min = Math.max(min, p.min > 0 ? p.min : 0);
        cells.push({ min: cell_min, pref: p.pref, max: Math.max(p.max, cell_min), stretch: 1 });
    }
    if (Math.abs(deck_count - 2) < 0.000001)
        cells.push({ min: 0, pref: 0, max: Infinity, stretch: 1 });
    return cells;
}

// Vertical bounds of a column of cells with spacing and padding (both ends together).
function column_bounds(cells, spacing, padding) {
    if (cells.length === 0)
        return { min: padding, pref: padding, max: Infinity };
    const gaps = spacing * (cells.length - 1) + padding;
    const min = cells.reduce((a, c) => a + c.min, 0) + gaps;
    const pref = cells.reduce((a, c) => a + clamp_cell(c), 0) + gaps;
    const max = Math.max(cells.reduce((a, c) => a + c.max, 0) + gaps, min);
    return { min: min, pref: pref, max: max };
}

// A grid row's vertical bounds from its panels: largest minimum, smallest maximum (never below the
// minimum), largest preferred within those.
function row_bounds(panels) {
    let min = 0, max = Infinity, pref = 0;
    for (const p of panels) {
        min = Math.max(min, p.min);
        max = Math.min(max, p.max);
        pref = Math.max(pref, p.pref);
    }
    max = Math.max(max, min);
    return { min: min, pref: Math.max(min, Math.min(pref, max)), max: max, stretch: 1 };
}

// The deck area's one line: where senders send while none is heard (`source_hint`), else, while
// a shown deck has cues and no deck is live, how a deck is made live; "" when all is set.
function deck_notice(choices, source_hint, live_deck, cue_counts) {
    if (!choices || choices.length === 0)
        return source_hint || "";
    if (live_deck > 0 || !cue_counts || !cue_counts.some(n => n > 0))
        return "";
    return "No live deck: cues fire only from the live deck. Click a deck's number (or press its number key) to make it live.";
}
