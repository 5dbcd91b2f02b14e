.pragma library

// The cue editor's timeline: a time t is drawn in the detail view at zoom * t - scroll.

var kMaxZoom = 500
var kTickSteps = [1, 5, 10, 30, 60, 300, 600]
var kEdge = 40

function max_time(duration) {
    return Math.max(duration, 1)
}

// What the view can be scrolled and zoomed over: the track, and on to a cue past its end (without
// a track, nothing).
function span(duration, last_cue) {
    return duration > 0 ? Math.max(duration, last_cue) : duration
}

// The latest time among the model's markers, 0 without any.
function last_cue_time(markers) {
    let t = 0
    const n = markers ? markers.count : 0
    for (let i = 0; i < n; ++i) {
        const x = markers.get(i).time
        if (x > t)
            t = x
    }
    return t
}

function min_zoom(view_width, duration) {
    return view_width / max_time(duration)
}

function max_scroll(view_width, duration, zoom) {
    return Math.max(max_time(duration) * zoom - view_width, 0)
}

// NaN and values past the end take the end; then never below 0.
function clamp_scroll(x, view_width, duration, zoom) {
    const top = max_scroll(view_width, duration, zoom)
    const v = (isNaN(x) || x > top) ? top : x
    return Math.max(v, 0)
}

// The zoom and scroll after zooming by `factor` around view x `anchor`; null when nothing zooms.
function zoom_at(anchor, factor, zoom, scroll, view_width, duration) {
    if (!(duration > 0))
        return null
    const t = (scroll + anchor) / zoom
    const z = Math.max(min_zoom(view_width, duration), Math.min(zoom * factor, kMaxZoom))
    return { zoom: z, scroll: clamp_scroll(z * t - anchor, view_width, duration, z) }
}

function wheel_factor(delta_y) {
    return Math.pow(1.1, delta_y / 60)
}

function zoom_ratio(zoom, duration, view_width) {
    return duration > 0 ? zoom * duration / Math.max(view_width, 1) : 1.0
}

function center_time(scroll, view_width, zoom) {
    return (scroll + view_width * 0.5) / zoom
}

function tick_step_index(zoom) {
    for (let i = 0; i < 6; ++i)
        if (kTickSteps[i] * zoom >= 70)
            return i
    return 6
}

// Truncates toward zero, NaN gives 0.
function to_int(v) {
    if (isNaN(v))
        return 0
    return Math.max(-2147483648, Math.min(2147483647, Math.trunc(v)))
}

// First tick index and count for the visible range.
function ticks(scroll, zoom, view_width, duration) {
    const interval = kTickSteps[tick_step_index(zoom)]
    const first = Math.max(to_int(Math.floor(scroll / zoom / interval)), 0)
    const last = Math.min(to_int(Math.ceil((view_width + scroll) / zoom / interval)),
                          to_int(Math.floor(max_time(duration) / interval)))
    const count = Math.max(0, Math.min(last - first + 1, 200))
    return { interval: interval, first: first, count: count }
}

// "m:ss" of a tick time.
function tick_label(t) {
    const m = Math.floor(t / 60)
    let s = isNaN(t) ? 0 : Math.floor(t) % 60
    if (s < 0)
        s += 60
    return (isNaN(m) ? 0 : m) + ":" + (s < 10 ? "0" : "") + s
}

// The scroll change of one auto-scroll step at drag x, 0 outside the edge zones.
function auto_scroll_delta(drag_x, view_width) {
    if (drag_x < kEdge)
        return -(kEdge - drag_x) * 12 / kEdge
    if (drag_x > view_width - kEdge)
        return (drag_x - (view_width - kEdge)) * 12 / kEdge
    return 0
}

// A snapped drag time kept on the track; NaN gives the end.
function clamp_drag_time(t, duration) {
    if (isNaN(t))
        return max_time(duration)
    return Math.max(0, Math.min(t, max_time(duration)))
}

function overview_x(t, duration, view_width) {
    return t / max_time(duration) * view_width
}

function overview_playhead_x(t, duration, view_width) {
    const x = overview_x(t, duration, view_width)
    if (isNaN(x))
        return view_width - 2
    return Math.max(0, Math.min(x, view_width - 2))
}

function deck_options(deck_count) {
    const n = deck_count < 5 ? 4 : 6
    const out = [{ label: "Off", value: 0 }]
    for (let i = 1; i <= n; ++i)
        out.push({ label: String(i), value: i })
    return out
}

// Rows of the markers' labels: each label (its left edge x and width w, by cue id) goes whole into
// the first of `rows` rows where it starts `gap` past the last label there; a label that fits in
// none is not shown, so no label is ever drawn over another. Labels are taken left to right.
// Gives id -> { row, shown }.
function place_labels(labels, rows, gap) {
    const order = labels.slice().sort((a, b) => a.x - b.x || a.id - b.id)
    const ends = []
    for (let r = 0; r < rows; ++r)
        ends.push(-Infinity)
    const out = {}
    for (const l of order) {
        let placed = { row: 0, shown: false }
        for (let r = 0; r < rows; ++r) {
            if (l.x >= ends[r] + gap) {
                ends[r] = l.x + l.w
                placed = { row: r, shown: true }
                break
            }
        }
        out[l.id] = placed
    }
    return out
}
