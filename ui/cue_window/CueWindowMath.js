.pragma library

// Display states of the cue window: what the two lines show and how.
var NORMAL = 0;
var FIRED = 1;
var WAITING = 2;
var FINAL_COUNT = 3;

function display_state(flash_active, awaiting_next_cue, countdown) {
    if (flash_active)
        return FIRED;
    if (awaiting_next_cue)
        return WAITING;
    return countdown < 2 ? FINAL_COUNT : NORMAL;
}

// The deck's "no cue ahead": an empty label with a negative countdown, which no announced cue has
// (its countdown is floored at 0). An empty label alone is a cue without one, such as a recorded cue.
function no_cue_ahead(label, countdown) {
    return label === "" && countdown < 0;
}

// The running count: the whole beats or seconds left plus one.
function countdown_text(countdown, in_beats) {
    return String(Math.trunc(countdown) + 1) + (in_beats ? " Beats" : " Secs");
}

// The smaller side of the panel; a side that is not a number yields the other.
function text_scale(width, height) {
    if (isNaN(width))
        return height;
    if (isNaN(height))
        return width;
    return Math.min(width, height);
}

// The final count swings between these two, at most three changes a second (photosensitivity
// guidance allows no more than three flashes a second).
var FLASH_DARK = "#fa0000";
var FLASH_LIGHT = "#faffff";
var NORMAL_COLOUR = "#ff3264";

function label_colour(state, flash_light) {
    if (state === FIRED)
        return "#ffffff";
    if (state === FINAL_COUNT)
        return flash_light ? FLASH_LIGHT : FLASH_DARK;
    return NORMAL_COLOUR;
}

function countdown_colour(state, flash_light) {
    if (state === FINAL_COUNT)
        return flash_light ? FLASH_LIGHT : FLASH_DARK;
    return NORMAL_COLOUR;
}
