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

// A committed time field's text: empty becomes "00", and an hour above 23 becomes "23".
function committed_time_text(text, is_hour) {
    if (text === "")
        return "00";
    if (is_hour && Math.round(Number(text)) > 23)
        return "23";
    return text;
}
