.pragma library

// The date-time fields' texts and the picker's edit arithmetic, kept apart from the markup so they
// can be table-tested.

// "05", "12", "123": a leading zero below 10 only.
function two_digits(n) {
    return (n <= 9 ? "0" : "") + n;
}

// "0007", "0987", "2026", "12345".
function four_digits(y) {
    if (y <= 9) return "000" + y;
    if (y <= 99) return "00" + y;
    if (y <= 999) return "0" + y;
    return "" + y;
}

function padded(v, digits) {
    return digits === 4 ? four_digits(v) : two_digits(v);
}

// 0 is 12 AM, 12 is 12 PM, 13 is 1 PM.
function hour_12(h) {
    if (h === 0) return 12;
    return h > 12 ? h - 12 : h;
}

// "05/03/2026  02:07 PM": day first, two spaces before the hour.
function field_text(day, month, year, hour, minute) {
    return two_digits(day) + "/" + two_digits(month) + "/" + four_digits(year) + "  "
        + two_digits(hour_12(hour)) + ":" + two_digits(minute) + " " + (hour <= 11 ? "AM" : "PM");
}

// What a typed text reports: nothing for an empty text, else the number clamped to the bounds
// (a text that is no number counts as 0).
function parsed_value(text, minimum, maximum) {
    if (text.length === 0) return null;
    let n = Number(text);
    if (!isFinite(n)) n = isNaN(n) ? 0 : n;
    n = Math.trunc(n);
    return Math.min(Math.max(n, minimum), maximum);
}

// A 12-hour value typed while `hour` (24-hour form) holds: it stays in the same half of the day.
function hour_from_12(v, hour) {
    if (hour < 12) return v === 12 ? 0 : v;
    return v === 12 ? 12 : v + 12;
}

// The hour moved to the chosen half of the day.
function hour_in_period(hour, pm) {
    const x = hour_12(hour);
    if (pm) return x === 12 ? 12 : x + 12;
    return x === 12 ? 0 : x;
}
