import QtQuick
import QtTest
import Nembra.Ui

Item {
    id: top
    width: 2000
    height: 1100

    TimecodeBContent {
        id: content
        width: 640
        height: 260
    }
    SignalSpy { id: clicks; target: content; signalName: "select_timecode_b_deck" }

    Component {
        id: window_component
        TimecodeBWindow {}
    }

    TextMetrics { id: metrics; font.family: "7-Segment" }

    TestCase {
        name: "TimecodeB"
        when: windowShown

        function init() {
            content.width = 640
            content.height = 260
            content.deck_count = 4
            content.selected_deck = 0
            content.timecode_active = false
            content.timecode_text = "--:--:--:--"
            clicks.clear()
        }

        function test_minimum_width_data() {
            return [{ n: -1, w: 360 }, { n: 0, w: 360 }, { n: 3, w: 360 }, { n: 4, w: 424 }, { n: 5, w: 506 },
                    { n: 6, w: 588 }].map((r) => Object.assign({ tag: String(r.n) }, r))
        }

        function test_minimum_width(row) {
            const w = createTemporaryObject(window_component, top, { deck_count: row.n })
            compare(w.minimumWidth, row.w)
            compare(w.minimumHeight, 200)
            compare([w.width, w.height], [640, 260])
        }

        // The rule's size, capped where the measured text would not fit the display.
        function test_digit_size_data() {
            return [
                { tag: "640 x 260", w: 640, h: 260, rule: 98.56 * 0.88 },
                { tag: "424 x 200", w: 424, h: 200, rule: 64 * 0.88 },
                { tag: "360 x 200", w: 360, h: 200, rule: 53.76 * 0.88 },
                { tag: "1920 x 1080", w: 1920, h: 1080, rule: 170 * 0.88 },
                { tag: "tiny", w: 100, h: 50, rule: 30 * 0.88 },
            ]
        }

        function test_digit_size(row) {
            fuzzyCompare(WidgetMath.timecode_b_font_size(row.w, row.h), row.rule, 1e-4)
            for (const text of ["--:--:--:--", "23:59:59:29"]) {
                content.timecode_text = text
                content.width = row.w
                content.height = row.h
                const display = findChild(content, "display")
                const size = display.font_size
                verify(size <= row.rule + 1e-9, "never above the rule: " + size)
                metrics.font.pixelSize = Math.max(1, Math.floor(size))
                metrics.text = text
                verify(metrics.advanceWidth <= display.width + 0.5, text + " fits: " + metrics.advanceWidth)
                verify(metrics.height <= display.height + 0.5, text + " fits: " + metrics.height)
                compare(findChild(display, "digits").font.pixelSize, Math.max(1, Math.floor(size)))
            }
        }

        function test_fit_text_size_data() {
            return [
                { tag: "room to spare", args: [100, 1000, 1000, 500, 120, 100], size: 100 },
                { tag: "too wide", args: [100, 400, 1000, 500, 120, 100], size: 80 },
                { tag: "too high", args: [100, 1000, 60, 500, 120, 100], size: 50 },
                { tag: "nothing measured", args: [100, 10, 10, 0, 0, 100], size: 100 },
                { tag: "no box", args: [100, -5, 0, 500, 120, 100], size: 1 },
            ]
        }

        function test_fit_text_size(row) {
            fuzzyCompare(WidgetMath.fit_text_size(...row.args), row.size, 1e-9)
        }

        function fill(name) {
            const b = findChild(content, name)
            return b ? String(findChild(b, "square").color) : null
        }

        // Blue follows selected_deck, not the click; a deck no button shows lights none.
        function test_highlight_data() {
            return [
                { tag: "off", selected: 0, blue: "off_button" },
                { tag: "deck 3", selected: 3, blue: "deck_button_3" },
                { tag: "deck 5 of 4", selected: 5, blue: "" },
            ]
        }

        function test_highlight(row) {
            content.selected_deck = row.selected
            for (const name of ["off_button", "deck_button_1", "deck_button_2", "deck_button_3", "deck_button_4"])
                compare(fill(name), name === row.blue ? "#3c82dc" : "#505050", name)
            compare(fill("deck_button_5"), null)
        }

        function test_click_reports_and_leaves_the_highlight() {
            waitForRendering(content)
            mouseClick(findChild(content, "deck_button_2"))
            mouseClick(findChild(content, "off_button"))
            mouseClick(findChild(content, "off_button"))
            compare(clicks.signalArguments.map((a) => a[0]), [2, 0, 0])
            compare(fill("deck_button_2"), "#505050")
            compare(fill("off_button"), "#3c82dc")
            mouseClick(findChild(content, "display"))
            compare(clicks.count, 3, "the digits take no click")
        }

        function test_buttons_centred_for_any_count_data() {
            return [{ tag: "0", n: 0 }, { tag: "-2", n: -2 }, { tag: "6", n: 6 }]
        }

        function test_buttons_centred_for_any_count(row) {
            content.deck_count = row.n
            content.width = WidgetMath.timecode_b_minimum_width(row.n)
            const shown = Math.max(0, row.n)
            const buttons = findChild(content, "button_row")
            tryCompare(buttons, "width", 72 * (shown + 1) + 10 * shown)
            fuzzyCompare(buttons.x + buttons.width / 2, content.width / 2, 0.5)
            compare(findChild(content, "deck_button_" + (shown + 1)), null)
        }

        function test_colour_by_timecode_active() {
            const digits = findChild(findChild(content, "display"), "digits")
            compare(String(digits.color), "#c8c8c8")
            content.timecode_active = true
            compare(String(digits.color), "#8cd28c")
        }
    }
}
