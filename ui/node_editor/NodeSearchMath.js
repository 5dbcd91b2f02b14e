.pragma library

// The node search popup's sizes and places, in logical pixels.

var POPUP_WIDTH = 280;
var POPUP_HEIGHT = 420;
var ROW_HEIGHT = 22;
// Padding 6 at the top and bottom, the 28 px search row and two spacings of 6.
var FIXED_ROWS = 52;

// The popup's top-left corner and height in its owner's coordinates: at the requested point, moved
// left and up to end 10 px inside the owner's right and bottom edges, then kept inside the window
// (its top-left at origin in the owner's coordinates); a window shorter than the popup gives it
// the window's height.
function popup_place(ax, ay, owner_width, owner_height, origin_x, origin_y, window_width, window_height) {
    const height = Math.max(0, Math.min(POPUP_HEIGHT, window_height));
    let x = Math.min(ax, owner_width - (POPUP_WIDTH + 10));
    let y = Math.min(ay, owner_height - (POPUP_HEIGHT + 10));
    x = Math.max(origin_x, Math.min(x, origin_x + window_width - POPUP_WIDTH));
    y = Math.max(origin_y, Math.min(y, origin_y + window_height - height));
    return { x: x, y: y, height: height };
}

// The description box: its text's wrapped height + 4, at least 46 and at most 150.
function description_height(text_height) {
    return Math.min(150, Math.max(46, Math.ceil(text_height) + 4));
}

// The result list takes what the search row and the description leave.
function list_height(popup_height, description) {
    return Math.max(0, popup_height - FIXED_ROWS - description);
}

// The list's scroll offset that shows the highlighted row whole, moving as little as it can; no
// highlight (-1) leaves it.
function keep_visible(highlight, list_height, offset) {
    if (highlight < 0)
        return offset;
    const top = ROW_HEIGHT * highlight;
    if (top < offset)
        return top;
    if (top + ROW_HEIGHT > list_height + offset)
        return top + ROW_HEIGHT - list_height;
    return offset;
}
