.pragma library

// Pure computations of the deck panels, kept apart from the markup so they can be table-tested.

function clamp(x, lo, hi) {
    return Math.min(Math.max(x, lo), hi);
}

// Two decimals and " BPM"; the locale's separator only when it is one ASCII character.
function tempo_text(bpm, decimal_point) {
    if (!(bpm > 0))
        return "--.-- BPM";
    let text = Number(bpm).toFixed(2);
    const sep = decimal_point || ".";
    if (sep !== "." && sep.length === 1 && sep.charCodeAt(0) < 128)
        text = text.replace(".", sep);
    return text + " BPM";
}

// Height of the overview strip: grows from 0 at `low` to 18 at `high` window height.
function overview_height(window_height, low, high) {
    const f = (window_height - low) / (high - low);
    return 18 * clamp(isNaN(f) ? 0 : f, 0, 1);
}

function overview_height_a(window_height) {
    return overview_height(window_height, 620, 820);
}

// The wide strip's thresholds depend on how many decks the window shows.
function overview_height_b(window_height, shown_decks) {
    return shown_decks >= 5 ? overview_height(window_height, 970, 1300) : overview_height(window_height, 900, 1120);
}

// Alpha (0..255, whole) of the header's red border.
function border_alpha(level) {
    const a = level * 255;
    return isNaN(a) ? 0 : Math.floor(clamp(a, 0, 255));
}

function played_width(width, progress) {
    return width * clamp(isNaN(progress) ? 0 : progress, 0, 1);
}

// A mainly vertical wheel zooms by 1.1 per 60 units; a mainly horizontal one is not ours (null).
function wheel_zoom_factor(dx, dy) {
    if (Math.abs(dx) > Math.abs(dy))
        return null;
    return Math.pow(1.1, dy / 60);
}

// Deck `deck_number`'s row of a window's bridge, or null without a bridge or such a row.
function deck_row(bridge, deck_number) {
    return bridge && bridge.deck_rows > 0 && deck_number >= 1 ? bridge.deck(deck_number - 1) : null;
}

// What a deck's title place says while no data source is chosen for it and no track is known
// there, "" otherwise: the deck waits for one. A deck bound to a sender not heard yet has one.
function source_hint(row, title) {
    return row && row.filter_index < 0 && !row.source_text && !title ? "No data source" : "";
}

// What a source picker says while no source is offered to choose from ("" once one is): `text`,
// the program's words for where senders send.
function waiting_hint(choices, text) {
    return choices && choices.length > 0 ? "" : (text || "");
}

// The data-source text of row i, or "" when the list has no such row.
function choice_text(list, i) {
    return list && i >= 0 && i < list.length ? String(list[i]) : "";
}

// The twelve player numbers of the player dropdown.
function player_numbers() {
    const out = [];
    for (let i = 1; i <= 12; ++i)
        out.push(String(i));
    return out;
}

// The narrowest title a grid card keeps beside tempo and timecode before it moves to its own line.
function title_minimum_width(s) {
    return 200 * s;
}

// Whether a title that would get `beside_width` next to the header's other cells moves to its own line.
function title_needs_own_line(beside_width, s) {
    return beside_width < title_minimum_width(s);
}

// Whether the compact view keeps its time block beside the title and artist: while the titles,
// after their "Artist: " prefix, keep a title's readable width there.
function compact_time_beside(inner_width, time_width, prefix_width, s) {
    return !title_needs_own_line(inner_width - time_width - 10 - prefix_width, s);
}

// Button i (0 to 2) of a group of three in a w × h box, 5 apart: above each other, or side by side
// when `in_line`. Edges fall on whole pixels.
function button_box(i, w, h, in_line) {
    const length = in_line ? w : h;
    const from = Math.round(i * (length + 5) / 3), to = Math.round((i + 1) * (length + 5) / 3 - 5);
    const size = Math.max(0, to - from);
    return in_line ? { x: from, y: 0, width: size, height: h } : { x: 0, y: from, width: w, height: size };
}

// The renderer bank of the window an item is in, or null when the window has none (the panel
// then shows the deck's waveform picture).
function window_bank(window) {
    return window && window.waveform_bank ? window.waveform_bank : null
}

// The rectangles that fill a w x h area except where opaque children cover it, so a panel's
// background is not drawn under them (a software renderer fills every pixel it draws). Each hole
// is shrunk to whole pixels at least one pixel inside its edges: the background then overlaps
// its child by a pixel or two instead of leaving a gap where rounding differs. Bands between the
// holes' edges, each cut into its uncovered runs, top to bottom and left to right.
function background_strips(w, h, holes) {
    const inner = []
    for (const r of holes || []) {
        if (!r || !(r.width > 0) || !(r.height > 0))
            continue
        const x0 = Math.max(0, Math.floor(r.x) + 1), x1 = Math.min(w, Math.ceil(r.x + r.width) - 1)
        const y0 = Math.max(0, Math.floor(r.y) + 1), y1 = Math.min(h, Math.ceil(r.y + r.height) - 1)
        if (x1 > x0 && y1 > y0)
            inner.push({ x0: x0, x1: x1, y0: y0, y1: y1 })
    }
    if (!(w > 0) || !(h > 0))
        return []
    const ys = [0, h]
    for (const r of inner)
        ys.push(r.y0, r.y1)
    ys.sort((a, b) => a - b)
    const out = []
    for (let i = 0; i + 1 < ys.length; ++i) {
        const top = ys[i], bottom = ys[i + 1]
        if (bottom <= top)
            continue
        const cuts = inner.filter((r) => r.y0 <= top && r.y1 >= bottom).sort((a, b) => a.x0 - b.x0)
        let x = 0
        const runs = []
        for (const r of cuts) {
            if (r.x0 > x)
                runs.push({ x: x, width: r.x0 - x })
            x = Math.max(x, r.x1)
        }
        if (x < w)
            runs.push({ x: x, width: w - x })
        for (const run of runs) {
            // A run that continues the one above it with the same extent grows that one instead.
            const above = out.find((s) => s.x === run.x && s.width === run.width && s.y + s.height === top)
            if (above)
                above.height += bottom - top
            else
                out.push({ x: run.x, y: top, width: run.width, height: bottom - top })
        }
    }
    return out
}

// A deck row's (sender, player) as the pickers show it: the listed source's text (or the bound
// sender's while it is not listed) and the player index; null without a row.
function row_pair(row, choices) {
    if (!row)
        return null;
    const listed = choice_text(choices, row.filter_index);
    return { source: listed || String(row.source_text || ""), player: row.player_index };
}

function same_pair(a, b) {
    return !!a && !!b && a.source === b.source && a.player === b.player;
}

// After deck `deck_number` picked: the first deck not shown (beyond `shown`) that now holds the
// pair the picking deck left, and did not before (`before`: their pairs at the pick, by deck
// number), or 0. Such a pick swapped the two decks' pairs.
function swapped_hidden_deck(bridge, deck_number, shown, left, before, choices) {
    if (!bridge || !left || !left.source)
        return 0;
    for (let n = shown + 1; n <= 6; ++n) {
        if (n === deck_number)
            continue;
        const now = row_pair(deck_row(bridge, n), choices);
        if (same_pair(now, left) && !same_pair(before[n], left))
            return n;
    }
    return 0;
}

function swap_note_text(deck, left) {
    return "Swapped with deck " + deck + ", which is not shown: deck " + deck + " now follows "
        + left.source + " / " + (left.player + 1) + ".";
}
