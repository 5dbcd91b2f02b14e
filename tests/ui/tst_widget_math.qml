import QtQuick
import QtTest
import "../../ui/widgets/WidgetMath.js" as WidgetMath

TestCase {
    name: "WidgetMath"

    function hex(c) {
        const h = v => ("0" + Math.round(v * 255).toString(16)).slice(-2)
        return "#" + (c.a < 1 ? h(c.a) : "") + h(c.r) + h(c.g) + h(c.b)
    }

    function test_darken_data() {
        return [
            { tag: "pressed button halves its value", color: "#1f1f1f", f: 1.0, want: "#0f0f0f" },
            { tag: "To Setlist pressed", color: "#2c2c2c", f: 1.0, want: "#161616" },
            { tag: "Rec Cue background", color: "#d5615d", f: 1.3, want: "#5d2a28" },
            { tag: "On Air at its darkest", color: "#00c800", f: 2.0, want: "#004300" },
            { tag: "menu button pressed off the button", color: "#232323", f: 1.2, want: "#101010" },
            { tag: "alpha is kept", color: "#801f1f1f", f: 1.0, want: "#800f0f0f" },
            { tag: "black stays black", color: "#000000", f: 1.0, want: "#000000" },
            { tag: "no darkening", color: "#52b560", f: 0.0, want: "#52b560" }
        ]
    }

    function test_darken(row) {
        compare(hex(WidgetMath.darken(Qt, row.color, row.f)), row.want)
    }

    function test_brighten_data() {
        return [
            { tag: "menu button hover", color: "#232323", f: 0.15, want: "#282828" },
            { tag: "full value stays full", color: "#ffffff", f: 0.15, want: "#ffffff" }
        ]
    }

    function test_brighten(row) {
        compare(hex(WidgetMath.brighten(Qt, row.color, row.f)), row.want)
    }

    function test_pulse_factor_data() {
        return [
            { tag: "0 ms", t: 0, f: 0 }, { tag: "250 ms", t: 250, f: Math.SQRT2 },
            { tag: "500 ms", t: 500, f: 2 }, { tag: "1000 ms", t: 1000, f: 0 },
            { tag: "1500 ms", t: 1500, f: 2 }, { tag: "2000 ms", t: 2000, f: 0 }
        ]
    }

    function test_pulse_factor(row) {
        fuzzyCompare(WidgetMath.pulse_factor(row.t), row.f, 1e-9)
    }

    function test_seven_segment_font_size_data() {
        return [
            { tag: "100 px high", h: 100, size: 88 },
            { tag: "200 px high is capped", h: 200, size: 150 },
            { tag: "at the cap", h: 150 / 0.88, size: 150 },
            { tag: "0 px high", h: 0, size: 0 }
        ]
    }

    function test_seven_segment_font_size(row) {
        fuzzyCompare(WidgetMath.seven_segment_font_size(row.h), row.size, 1e-9)
    }

    function test_scroll_bar_data() {
        return [
            { tag: "1000 in 250, half way", content: 1000, viewport: 250, offset: -375,
              length: 62.5, travel: 187.5, range: 750, position: 93.75, needed: true },
            { tag: "10 000 in 100: minimum thumb", content: 10000, viewport: 100, offset: 0,
              length: 20, travel: 80, range: 9900, position: 0, needed: true },
            { tag: "10x content in 300", content: 3000, viewport: 300, offset: 0,
              length: 30, travel: 270, range: 2700, position: 0, needed: true },
            { tag: "100x content in 300, at the bottom", content: 30000, viewport: 300, offset: -29700,
              length: 20, travel: 280, range: 29700, position: 280, needed: true },
            { tag: "content fits", content: 250, viewport: 250, offset: 0,
              length: 250, travel: 0, range: 1, position: 0, needed: false },
            { tag: "offset past the bottom clamps", content: 1000, viewport: 250, offset: -5000,
              length: 62.5, travel: 187.5, range: 750, position: 187.5, needed: true },
            { tag: "offset above the top clamps", content: 1000, viewport: 250, offset: 40,
              length: 62.5, travel: 187.5, range: 750, position: 0, needed: true },
            { tag: "no content", content: 0, viewport: 0, offset: 0,
              length: 20, travel: 0, range: 1, position: 0, needed: false }
        ]
    }

    function test_scroll_bar(row) {
        compare(WidgetMath.thumb_length(row.content, row.viewport), row.length)
        compare(WidgetMath.thumb_travel(row.content, row.viewport), row.travel)
        compare(WidgetMath.scroll_range(row.content, row.viewport), row.range)
        compare(WidgetMath.thumb_position(row.content, row.viewport, row.offset), row.position)
        compare(WidgetMath.scroll_needed(row.content, row.viewport), row.needed)
    }

    function test_offset_for_thumb_data() {
        return [
            { tag: "middle", p: 93.75, offset: -375 },
            { tag: "top", p: 0, offset: 0 },
            { tag: "above the top", p: -50, offset: 0 },
            { tag: "below the bottom", p: 1000, offset: -750 },
            { tag: "not a number goes to the bottom", p: NaN, offset: -750 }
        ]
    }

    function test_offset_for_thumb(row) {
        compare(WidgetMath.offset_for_thumb(1000, 250, row.p), row.offset)
    }

    // pixel and angle deltas as a wheel event carries them; lines a notch; line px; from -> to
    // within 0..750.
    function test_wheel_data() {
        return [
            { tag: "a notch down: three lines", pixel: 0, angle: -120, lines: 3, line: 40, from: 0, to: 120 },
            { tag: "a notch up", pixel: 0, angle: 120, lines: 3, line: 40, from: 300, to: 180 },
            { tag: "two notches in one event", pixel: 0, angle: -240, lines: 3, line: 24, from: 0, to: 144 },
            { tag: "a fine wheel's eighth of a notch", pixel: 0, angle: -15, lines: 3, line: 40, from: 0, to: 15 },
            { tag: "the desktop's five lines", pixel: 0, angle: -120, lines: 5, line: 24, from: 0, to: 120 },
            { tag: "no lines set still moves one", pixel: 0, angle: -120, lines: 0, line: 24, from: 0, to: 24 },
            { tag: "touchpad pixels as given", pixel: -7, angle: -56, lines: 3, line: 40, from: 10, to: 17 },
            { tag: "stops at the end", pixel: 0, angle: -120, lines: 3, line: 40, from: 700, to: 750 },
            { tag: "stops at the start", pixel: 0, angle: 120, lines: 3, line: 40, from: 50, to: 0 }
        ]
    }

    function test_wheel(row) {
        const d = WidgetMath.wheel_distance(row.pixel, row.angle, row.lines, row.line)
        compare(WidgetMath.wheel_position(row.from, d, 0, 750), row.to)
    }

    function test_wheel_in_content_shorter_than_its_view_stays_at_the_start() {
        compare(WidgetMath.wheel_position(0, -120, 0, -40), 0)
    }

    function test_dropdown_placement_data() {
        return [
            { tag: "room below", y: 100, h: 30, rows: 3, window: 900, up: false, list_y: 30, height: 90 },
            { tag: "exactly at the bottom still opens down", y: 780, h: 30, rows: 3, window: 900, up: false, list_y: 30, height: 90 },
            { tag: "one pixel past opens up", y: 781, h: 30, rows: 3, window: 900, up: true, list_y: -90, height: 90 },
            { tag: "empty model", y: 880, h: 30, rows: 0, window: 900, up: true, list_y: 0, height: 0 },
            { tag: "too long, more room below: cut below", y: 10, h: 30, rows: 40, window: 900, up: false, list_y: 30, height: 860 },
            { tag: "too long, more room above: cut above", y: 400, h: 30, rows: 20, window: 520, up: true, list_y: -400, height: 400 },
            { tag: "box past the window's top", y: -50, h: 30, rows: 40, window: 300, up: false, list_y: 30, height: 320 }
        ]
    }

    function test_dropdown_placement(row) {
        const place = WidgetMath.dropdown_list_place(row.y, row.h, row.rows, row.window)
        compare([place.upward, place.y, place.height], [row.up, row.list_y, row.height])
    }

    // A window's own scale and height; a window without them (or none) reads as 1.0 and 900.
    function test_window_scale_and_height_data() {
        return [
            { tag: "main window at 0.55", window: { ui_scale: 0.55, height: 480 }, scale: 0.55, height: 480 },
            { tag: "window without a scale", window: { height: 700 }, scale: 1.0, height: 700 },
            { tag: "scale not a number", window: { ui_scale: NaN, height: 700 }, scale: 1.0, height: 700 },
            { tag: "no window", window: null, scale: 1.0, height: 900 }
        ]
    }

    function test_window_scale_and_height(row) {
        compare(WidgetMath.window_scale(row.window), row.scale)
        compare(WidgetMath.window_height(row.window), row.height)
    }

    // A page is the whole 40 px rows the view holds, one at least; every move stays within the list.
    function test_page_key_offset_data() {
        return [
            { tag: "PageDown, 200 px view", key: Qt.Key_PageDown, offset: 0, view: 200, end: 1000, want: 200 },
            { tag: "PageDown, a part row is not paged", key: Qt.Key_PageDown, offset: 40, view: 230, end: 1000, want: 240 },
            { tag: "PageDown, a view lower than a row", key: Qt.Key_PageDown, offset: 0, view: 25, end: 1000, want: 40 },
            { tag: "PageDown near the end", key: Qt.Key_PageDown, offset: 900, view: 200, end: 1000, want: 1000 },
            { tag: "PageUp", key: Qt.Key_PageUp, offset: 500, view: 200, end: 1000, want: 300 },
            { tag: "PageUp near the start", key: Qt.Key_PageUp, offset: 120, view: 200, end: 1000, want: 0 },
            { tag: "Home", key: Qt.Key_Home, offset: 500, view: 200, end: 1000, want: 0 },
            { tag: "End", key: Qt.Key_End, offset: 0, view: 200, end: 1000, want: 1000 },
            { tag: "End of a list that fits", key: Qt.Key_End, offset: 0, view: 200, end: -80, want: 0 },
            { tag: "another key", key: Qt.Key_Down, offset: 0, view: 200, end: 1000, want: null }
        ]
    }

    function test_page_key_offset(row) {
        compare(WidgetMath.page_key_offset(row.key, row.offset, row.view, 0, row.end), row.want)
    }
}
