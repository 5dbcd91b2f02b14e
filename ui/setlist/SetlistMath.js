.pragma library

// The Set List window's layout sums, kept apart from the markup so they can be table-tested.

// The toolbar's cells: Clear, a 60 % gap, Add, 1 %, Import, 1 %, Export, inside 5 px side
// paddings; the spacers keep their shares of the inner width and what is left goes to the three
// standard buttons (Import keeps its label's width). `widths`: the four buttons' own widths.
// Returns the four buttons' {x, width}.
function toolbar_cells(width, widths) {
    const inner = Math.max(0, width - 10);
    const wide = 0.6 * inner, small = 0.01 * inner;
    const left = Math.max(0, inner - wide - 2 * small - widths[0] - widths[1] - widths[2] - widths[3]);
    const grow = left / 3;
    const w = [widths[0] + grow, widths[1] + grow, widths[2], widths[3] + grow];
    const gaps = [wide, small, small];
    const cells = [];
    let x = 5;
    for (let i = 0; i < 4; ++i) {
        cells.push({ x: x, width: w[i] });
        x += w[i] + (i < 3 ? gaps[i] : 0);
    }
    return cells;
}

// The list's offset (0 at the top, growing downwards) that brings row `row` (40 px each) into a
// view `visible` tall: scrolled up to a row above the view, down to one below it, else unchanged.
function offset_showing_row(row, offset, visible) {
    const top = row * 40;
    if (offset > top)
        return top;
    if (top + 40 > visible + offset)
        return top + 40 - visible;
    return offset;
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

// A committed time field's text: empty becomes "00", and an hour above 23 becomes "23".
function committed_time_text(text, is_hour) {
    if (text === "")
        return "00";
    if (is_hour && Math.round(Number(text)) > 23)
        return "23";
    return text;
}
