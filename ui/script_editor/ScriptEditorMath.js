.pragma library

// The script editor's layout and caret arithmetic, table-tested in tst_script_editor.qml.

// The window title: "Script Editor - ", the script's name, " : " and its label; a script without
// a label (a cue not named yet) ends at its name rather than at a dangling " : ".
function window_title(name, label) {
    if (label === "")
        return name === "" ? "Script Editor" : "Script Editor - " + name
    return "Script Editor - " + name + " : " + label
}

// The scroll content of the code view: the text plus a 10 px margin round it, never smaller
// than the view.
function content_extent(text_extent, view_extent) {
    return Math.max(Math.ceil(text_extent) + 20, view_extent)
}

// Where the text stands vertically: a script taller than the view gets its 10 px margin above.
function text_origin_y(content_height, input_height) {
    return (content_height - input_height) / 2
}

// The offset (0 or negative) that keeps the caret at `caret` (in content coordinates) inside the
// view with `margin` before it and `margin + extra_after` after it; `limit` is view − content
// (0 or negative). An offset already showing the caret stays.
function follow_caret(offset, caret, view, limit, margin, extra_after) {
    if (offset + caret < margin)
        return Math.min(0, Math.max(limit, margin - caret))
    if (offset + caret > view - margin - extra_after)
        return Math.min(0, Math.max(limit, view - caret - margin - extra_after))
    return offset
}

// A vertical offset (0 or positive, as the view counts it) held inside [0, end]; a view that
// showed the end keeps showing it.
function keep_in_range(offset, end, at_end) {
    const top = Math.max(0, end)
    return at_end ? top : Math.min(Math.max(0, offset), top)
}

// The line-number column: "1" to the last line, one a line, and wide enough for the widest
// number (two digits at least, so the code does not move while a script grows past line 9).
function line_numbers_text(count) {
    const lines = []
    for (let i = 1; i <= Math.max(1, count); ++i)
        lines.push(String(i))
    return lines.join("\n")
}
function gutter_width(digit_width, count) {
    return Math.ceil(digit_width * Math.max(2, String(Math.max(1, count)).length)) + 20
}

// The console's scroll content and the offset that shows its last line.
function console_content_height(text_height, box_height) {
    return Math.max(Math.ceil(text_height) + 8, box_height)
}
function console_end_offset(text_height, box_height) {
    return Math.min(box_height - console_content_height(text_height, box_height), 0)
}

// The editor frame takes what the other rows leave, down to nothing.
function editor_frame_height(inner_height, toolbar, status, header, console_box) {
    return Math.max(0, inner_height - toolbar - status - header - console_box)
}

// The least editor frame for the code: `lines` lines with the text's 10 px margins, inside the
// code area's 97 % of the frame.
function code_frame_least(line_height, lines) {
    return Math.ceil((lines * line_height + 20) / 0.97)
}
// The least editor frame for the graph: its toolbar and status line whole (`bars`) with `canvas`
// px of cards between them, inside the frame's 1 px edge.
function graph_frame_least(bars, canvas) {
    return Math.ceil(bars + canvas + 2)
}
// The smallest window that keeps every row and `frame_least` px of editor frame: the console box
// takes 22 % of the inner height, so the other rows share the remaining 78 %.
function minimum_height(toolbar, status, header, frame_least) {
    return 20 + Math.ceil((toolbar + status + header + frame_least) / 0.78)
}

// The one edit that turns `before` into `after`: the range [start, end) of `before` replaced by
// `text`, found from the common head and tail. A pair of UTF-16 surrogates is never split.
function text_change(before, after) {
    const limit = Math.min(before.length, after.length)
    let start = 0
    while (start < limit && before.charCodeAt(start) === after.charCodeAt(start))
        ++start
    if (start > 0 && is_high_surrogate(before.charCodeAt(start - 1)))
        --start
    let tail = 0
    while (tail < limit - start
           && before.charCodeAt(before.length - 1 - tail) === after.charCodeAt(after.length - 1 - tail))
        ++tail
    if (tail > 0 && is_low_surrogate(before.charCodeAt(before.length - tail)))
        --tail
    return { start: start, end: before.length - tail, text: after.substring(start, after.length - tail) }
}
function is_high_surrogate(unit) {
    return unit >= 0xD800 && unit <= 0xDBFF
}
function is_low_surrogate(unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF
}

// Save writes a file; the script itself is handed over apart from it. A cue's script is stored
// on Run and when the window closes, the global script when the window closes.
function store_note(cue_id) {
    return cue_id !== -1 ? "Stored with the cue on Run and on close" : "Stored when this window closes";
}

function save_help(cue_id) {
    return "**Save** writes the code to a **.lua file** you choose; it does not store the script. "
        + (cue_id !== -1 ? "The cue's script is stored when you press **Run** and when this window closes."
                         : "The global script is stored when this window closes.");
}
