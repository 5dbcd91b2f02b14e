.pragma library

// Layout and part rules of a node card's body, kept apart from the markup so tables can test them.

function band_colour(category) {
    switch (category) {
    case 0: return "#3e8e5a"
    case 1: return "#3a6ea5"
    case 2: return "#7b52ab"
    case 3: return "#a07a2c"
    case 5: return "#2f7f7f"
    case 6: return "#b3474f"
    case 7: return "#9b4f73"
    default: return "#5a5a5a"
    }
}

// Rows step 20 px whatever their own heights, below the band and the comment line.
function row_y(comment_height, index) {
    return comment_height + 30 + 20 * index
}

// A value holding a line feed outside a code block: a one-line field would show it joined and
// could lose the break on the first keystroke, so the row shows it read-only.
function multi_line(row) {
    return !row.raw_text && (row.line_count > 1 || String(row.value).indexOf("\n") >= 0)
}

function first_line(text) {
    const s = String(text)
    const at = s.indexOf("\n")
    return at < 0 ? s : s.substring(0, at) + "\u2026"
}

function name_field_width(text_width) {
    return Math.max(Math.ceil(text_width) + 12, 48)
}

// User-perceived characters: composed first, then combining marks and joiners add nothing.
function title_chars(text) {
    const s = String(text).normalize("NFC")
    let n = 0
    for (let i = 0; i < s.length; ++i) {
        const c = s.charCodeAt(i)
        if (c >= 0xdc00 && c <= 0xdfff && i > 0 && s.charCodeAt(i - 1) >= 0xd800 && s.charCodeAt(i - 1) <= 0xdbff)
            continue
        if ((c >= 0x0300 && c <= 0x036f) || (c >= 0x1ab0 && c <= 0x1aff) || (c >= 0x1dc0 && c <= 0x1dff)
                || (c >= 0x20d0 && c <= 0x20ff) || (c >= 0xfe00 && c <= 0xfe0f) || (c >= 0xfe20 && c <= 0xfe2f)
                || c === 0x200d)
            continue
        ++n
    }
    return n
}

function compact_title_width(text) {
    return Math.max(28, 9 * title_chars(text) + 16)
}

function compact_title_size(text) {
    return title_chars(text) < 3 ? 17 : 12
}

function compact_line_y(index) {
    return 22 * index + 6
}
