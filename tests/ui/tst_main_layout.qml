import QtQuick
import QtTest
import "../../ui/main/MainLayout.js" as MainLayout

TestCase {
    name: "MainLayout"

    function sizes(boxes) {
        return boxes.map((b) => Math.round(b.size * 1000) / 1000)
    }

    function positions(boxes) {
        return boxes.map((b) => Math.round(b.pos * 1000) / 1000)
    }

    // Cells start at their preferred size; the rest goes by stretch within each cell's bounds.
    function test_box_layout_data() {
        const inf = Infinity
        return [
            { tag: "equal stretch shares equally", length: 1200, spacing: 20, pad: [15, 15],
              cells: [{ min: 0, pref: 400, max: inf, stretch: 1 }, { min: 0, pref: 400, max: inf, stretch: 1 }],
              sizes: [575, 575], positions: [15, 610] },
            { tag: "narrowest grid window", length: 720, spacing: 20, pad: [15, 15],
              cells: [{ min: 0, pref: 400, max: inf, stretch: 1 }, { min: 0, pref: 400, max: inf, stretch: 1 }],
              sizes: [335, 335], positions: [15, 370] },
            { tag: "a maximum passes the rest on", length: 1000, spacing: 0, pad: [0, 0],
              cells: [{ min: 0, pref: 100, max: 200, stretch: 1 }, { min: 0, pref: 100, max: inf, stretch: 1 }],
              sizes: [200, 800], positions: [0, 200] },
            { tag: "fixed cells keep their size", length: 900, spacing: 10, pad: [10, 0],
              cells: [{ min: 50, pref: 50, max: 50, stretch: 0 }, { min: 56, pref: 136, max: 136, stretch: 0 },
                      { min: 30, pref: 30, max: 30, stretch: 0 }, { min: 0, pref: 0, max: inf, stretch: 1 }],
              sizes: [50, 136, 30, 644], positions: [10, 70, 216, 256] },
            { tag: "short of space the stretching cell gives first", length: 300, spacing: 10, pad: [10, 0],
              cells: [{ min: 50, pref: 50, max: 50, stretch: 0 }, { min: 56, pref: 136, max: 136, stretch: 0 },
                      { min: 100, pref: 200, max: inf, stretch: 1 }],
              sizes: [50, 120, 100], positions: [10, 70, 200] },
            { tag: "two panels and the filler share the spare height alike", length: 600, spacing: 20, pad: [15, 15],
              cells: [{ min: 120, pref: 0, max: inf, stretch: 1 }, { min: 120, pref: 0, max: inf, stretch: 1 },
                      { min: 0, pref: 0, max: inf, stretch: 1 }],
              sizes: [216.667, 216.667, 96.667], positions: [15, 251.667, 488.333] },
            { tag: "no cells", length: 500, spacing: 10, pad: [0, 0], cells: [], sizes: [], positions: [] }
        ]
    }

    function test_box_layout(row) {
        const boxes = MainLayout.box_layout(row.cells, row.length, row.spacing, row.pad[0], row.pad[1])
        compare(sizes(boxes), row.sizes)
        compare(positions(boxes), row.positions)
    }

    function test_grid_rows_data() {
        return [
            { tag: "-1", n: -1, rows: 0 }, { tag: "0", n: 0, rows: 0 }, { tag: "1", n: 1, rows: 0 },
            { tag: "2", n: 2, rows: 1 }, { tag: "3", n: 3, rows: 1 }, { tag: "4", n: 4, rows: 2 },
            { tag: "6", n: 6, rows: 2 }
        ]
    }

    function test_grid_rows(row) {
        compare(MainLayout.grid_rows(row.n), row.rows)
    }

    // Stacked list bounds: panel minimum by deck count and scale, the filler only with two decks,
    // 15 of padding at each end.
    function test_stack_bounds_data() {
        return [
            { tag: "4 decks at 1.0", n: 4, scale: 1.0, min: 4 * 120 + 3 * 20 + 30, cells: 4 },
            { tag: "6 decks at 1.0", n: 6, scale: 1.0, min: 6 * 100 + 5 * 10 + 30, cells: 6 },
            { tag: "4 decks at 0.55", n: 4, scale: 0.55, min: 4 * 66 + 3 * 20 + 30, cells: 4 },
            { tag: "6 decks at 0.75", n: 6, scale: 0.75, min: 6 * 75 + 5 * 10 + 30, cells: 6 },
            { tag: "2 decks with the filler", n: 2, scale: 1.0, min: 2 * 120 + 2 * 20 + 30, cells: 3 },
            { tag: "no decks", n: 0, scale: 1.0, min: 30, cells: 0 },
            { tag: "negative count", n: -2, scale: 1.0, min: 30, cells: 0 }
        ]
    }

    function test_stack_bounds(row) {
        const cells = MainLayout.stack_cells(row.n, row.scale, [])
        compare(cells.length, row.cells)
        const b = MainLayout.column_bounds(cells, MainLayout.stack_spacing(row.n), 30)
        fuzzyCompare(b.min, row.min, 1e-9)
        verify(b.pref >= b.min)
    }

    // A panel whose texts and buttons need more than the list's minimum cell keeps its own; one
    // that needs less, or reports none, gets the list's; the maximum never falls below the minimum.
    function test_stack_cells_keep_a_panels_own_minimum_data() {
        return [
            { tag: "panel needs more", panel: { min: 83, pref: 118, max: Infinity }, min: 83, max: Infinity },
            { tag: "panel needs less", panel: { min: 40, pref: 118, max: Infinity }, min: 75, max: Infinity },
            { tag: "no minimum reported", panel: { pref: 118, max: Infinity }, min: 75, max: Infinity },
            { tag: "maximum below the minimum", panel: { min: 90, pref: 50, max: 60 }, min: 90, max: 90 }
        ]
    }

    function test_stack_cells_keep_a_panels_own_minimum(row) {
        const cells = MainLayout.stack_cells(6, 0.75, [row.panel])
        compare(cells[0].min, row.min)
        compare(cells[0].max, row.max)
        compare(cells[1].min, 75, "a deck without a panel yet keeps the list's minimum")
    }

    function test_row_bounds() {
        const b = MainLayout.row_bounds([{ min: 100, pref: 300, max: 250 }, { min: 80, pref: 120, max: 400 }])
        compare(b.min, 100)
        compare(b.max, 250)
        compare(b.pref, 250)
        const crossed = MainLayout.row_bounds([{ min: 300, pref: 0, max: 500 }, { min: 0, pref: 0, max: 200 }])
        compare(crossed.max, 300)
    }

    function test_shortcuts_data() {
        return [
            { tag: "Tab", key: Qt.Key_Tab, mods: 0, want: "layout" },
            { tag: "Shift+Tab", key: Qt.Key_Tab, mods: Qt.ShiftModifier, want: null },
            { tag: "Space", key: Qt.Key_Space, mods: 0, want: "live" },
            { tag: "Ctrl+Space", key: Qt.Key_Space, mods: Qt.ControlModifier, want: null },
            { tag: "comma", key: Qt.Key_Comma, mods: 0, want: "settings" },
            { tag: "Ctrl+comma", key: Qt.Key_Comma, mods: Qt.ControlModifier, want: "settings" },
            { tag: "Ctrl+Shift+comma", key: Qt.Key_Comma, mods: Qt.ControlModifier | Qt.ShiftModifier, want: null },
            { tag: "1", key: Qt.Key_1, mods: 0, want: "deck 1" },
            { tag: "Shift+6", key: Qt.Key_6, mods: Qt.ShiftModifier, want: "deck 6" },
            { tag: "keypad 3", key: Qt.Key_3, mods: Qt.KeypadModifier, want: "deck 3" },
            { tag: "Alt+2", key: Qt.Key_2, mods: Qt.AltModifier, want: null },
            { tag: "7", key: Qt.Key_7, mods: 0, want: null },
            { tag: "0", key: Qt.Key_0, mods: 0, want: null }
        ]
    }

    function test_shortcuts(row) {
        const s = MainLayout.shortcut(row.key, row.mods)
        const got = s === null ? null : s.action === "deck" ? "deck " + s.deck : s.action
        compare(got, row.want)
    }

    function test_ribbon_insets() {
        compare(MainLayout.ribbon_inset(6), 0)
        for (const m of [7, 10, 11, 12])
            compare(MainLayout.ribbon_inset(m), -20)
        compare(MainLayout.ribbon_month(8), 0)
        compare(MainLayout.ribbon_month(12.0000001), 12)
    }

    // The digits take the size asked for unless the box is narrower or lower; an unmeasured side
    // does not limit. The 720x480 rows are the wide bar's clock in the smallest grid window.
    function test_fitted_font_size_data() {
        return [
            { tag: "fits", font: 44, box: [410, 50], at100: [712.7, 100], want: 44 },
            { tag: "shrinks to the width", font: 30, box: [170, 50], at100: [700, 100], want: 170 * 100 / 700 },
            { tag: "shrinks to the height", font: 119.68, box: [1528, 74.8], at100: [712.7, 100], want: 74.8 },
            { tag: "720x480: the low bar sets it", font: 0.88 * 72.96, box: [720 - 392, 30.8], at100: [712.7, 100], want: 30.8 },
            { tag: "720x480: a taller bar, the width sets it", font: 0.88 * 72.96, box: [720 - 392, 60], at100: [712.7, 100], want: 328 * 100 / 712.7 },
            { tag: "no box", font: 17.6, box: [0, 50], at100: [700, 100], want: 0 },
            { tag: "negative height", font: 17.6, box: [80, -5], at100: [700, 100], want: 0 },
            { tag: "unmeasured text", font: 17.6, box: [80, 10], at100: [0, 0], want: 17.6 }
        ]
    }

    function test_fitted_font_size(row) {
        fuzzyCompare(MainLayout.fitted_font_size(row.font, row.box[0], row.at100[0], row.box[1], row.at100[1]),
                     row.want, 1e-9)
    }

    function test_bar_clock_free_width() {
        compare(MainLayout.bar_clock_free_width(720), 328)
        compare(MainLayout.bar_clock_free_width(1200), 808)
        compare(MainLayout.bar_clock_free_width(300), 0)
    }

    // The header bar's buttons end at 522 in the narrowest window, past their 504 box.
    function test_wordmark_width_data() {
        return [
            { tag: "1200 wide", w: 1200, header_right: 840, want: 240 },
            { tag: "720 wide", w: 720, header_right: 522, want: 178 },
            { tag: "no room", w: 500, header_right: 490, want: 0 },
            { tag: "unknown header", w: 720, header_right: NaN, want: 240 }
        ]
    }

    function test_wordmark_width(row) {
        compare(MainLayout.wordmark_width(row.w, row.header_right), row.want)
    }

    function test_legible_floor() {
        compare(MainLayout.legible(14 * 0.55), 9)
        compare(MainLayout.legible(14), 14)
    }

    // A minimum past the screen gives way to it less the frame's room; an unknown screen keeps it.
    function test_fitted_to_screen_data() {
        return [
            { tag: "six stacked decks on a 720 high screen", wanted: 780, screen: 720, want: 660 },
            { tag: "fits a 1080 high screen", wanted: 780, screen: 1080, want: 780 },
            { tag: "just fits", wanted: 660, screen: 720, want: 660 },
            { tag: "a tiny screen keeps a usable window", wanted: 780, screen: 100, want: 200 },
            { tag: "screen not known yet", wanted: 780, screen: 0, want: 780 },
            { tag: "no screen", wanted: 900, screen: undefined, want: 900 }
        ]
    }

    function test_fitted_to_screen(row) {
        compare(MainLayout.fitted_to_screen(row.wanted, row.screen), row.want)
    }

    function test_grid_says_where_decks_5_and_6_are_data() {
        return [
            { tag: "grid, 6", stacked: false, decks: 6, want: "Decks 5 and 6 show in the stacked layout." },
            { tag: "grid, 4", stacked: false, decks: 4, want: "" },
            { tag: "grid, 2", stacked: false, decks: 2, want: "" },
            { tag: "stacked, 6", stacked: true, decks: 6, want: "" }
        ]
    }

    function test_grid_says_where_decks_5_and_6_are(row) {
        compare(MainLayout.grid_hidden_decks_text(row.stacked, row.decks), row.want)
    }
}
