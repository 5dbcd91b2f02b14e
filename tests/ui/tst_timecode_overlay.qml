import QtQuick
import QtTest
import Nembra.Ui

Item {
    id: top
    width: 800
    height: 450

    TimecodeOverlayContent {
        id: content
        x: 8
        y: 8
        width: 684
        height: 184
        show_resize_handles: true
    }
    SignalSpy { id: drags; target: content; signalName: "drag_window" }
    SignalSpy { id: closes; target: content; signalName: "close_window" }
    SignalSpy { id: resizes; target: content; signalName: "resize_drag" }

    Component {
        id: window_component
        TimecodeOverlayWindow {}
    }

    TextMetrics { id: metrics; font.family: "7-Segment" }

    TestCase {
        name: "TimecodeOverlay"
        when: windowShown

        function init() {
            content.width = 684
            content.height = 184
            content.live = false
            content.timecode_text = "00:00:00:00"
            content.show_resize_handles = true
            content.show_drag_area = false
            drags.clear()
            closes.clear()
            resizes.clear()
            // Two moves: a move to where the last one went sends nothing.
            mouseMove(top, 750, 410)
            mouseMove(top, 760, 420)
        }

        function digits() { return findChild(content, "digits") }

        // The Part's sizes where the text fits, capped where our wider font would not.
        function test_digits_fit_the_box_data() {
            return [
                { tag: "700 x 200", w: 700, h: 200, rule: 132 },
                { tag: "420 x 120", w: 420, h: 120, rule: 79.2 },
                { tag: "1400 x 200", w: 1400, h: 200, rule: 132 },
                { tag: "700 x 400", w: 700, h: 400, rule: 132 },
            ]
        }

        function test_digits_fit_the_box(row) {
            fuzzyCompare(WidgetMath.overlay_digit_size(row.w, row.h), row.rule, 1e-9)
            content.width = row.w - 16
            content.height = row.h - 16
            // The Part's largest cases are wider than this test's window: only the sizes matter here.
            const size = digits().font.pixelSize
            verify(size <= Math.floor(row.rule) && size > row.rule * 0.5, "size " + size)
            metrics.font.pixelSize = size
            metrics.text = "00:00:00:00"
            verify(metrics.advanceWidth <= content.width + 0.5, "the text fits: " + metrics.advanceWidth)
            verify(metrics.height <= content.height + 0.5)
            verify(!digits().truncated)
        }

        function test_not_a_number_leaves_the_other_term() {
            fuzzyCompare(WidgetMath.overlay_digit_size(700, NaN), 132, 1e-9)
            fuzzyCompare(WidgetMath.overlay_digit_size(NaN, 200), 132, 1e-9)
        }

        function test_colour_follows_live() {
            compare(String(digits().color), "#ffffff")
            content.live = true
            compare(String(digits().color), "#8cd28c")
        }

        function test_buttons() {
            const area = findChild(content, "pointer_area")
            mousePress(area, 300, 90, Qt.RightButton)
            compare(closes.count, 0, "a right press alone keeps the window")
            mouseRelease(area, 300, 90, Qt.RightButton)
            compare(closes.count, 1, "the release hides it")
            mousePress(area, 300, 90, Qt.LeftButton)
            compare(drags.count, 1)
            mouseRelease(area, 300, 90, Qt.LeftButton)
            compare([drags.count, closes.count], [1, 1], "a left release does nothing")
            mousePress(area, 300, 90, Qt.RightButton)
            mouseMove(area, 300, -30)
            mouseRelease(area, 300, -30, Qt.RightButton)
            compare(closes.count, 1, "a right press let go off the overlay keeps it")
        }

        function test_grip_mark_while_hovered_and_on_the_handles() {
            const grip = findChild(content, "grip_mark")
            mouseMove(content, 300, 80)
            mouseMove(top, 760, 420)
            tryVerify(() => !grip.visible, 1000)
            mouseMove(content, 300, 90)
            mouseMove(content, 301, 91)
            tryVerify(() => grip.visible, 1000)
            compare(grip.mapToItem(top, 0, 0), Qt.point(700 - 15, 200 - 15))
            mouseMove(top, 699, 100)
            verify(grip.visible, "an edge handle keeps it")
            mousePress(top, 699, 100)
            compare(resizes.signalArguments.map((a) => a[0]), [1])
            mouseRelease(top, 699, 100)
            mouseMove(top, 760, 420)
            tryVerify(() => !grip.visible, 1000)
            content.show_resize_handles = false
            mouseMove(content, 300, 90)
            mouseMove(content, 301, 91)
            wait(50)
            verify(!grip.visible, "no chrome, no mark")
        }

        function test_window() {
            const w = createTemporaryObject(window_component, top)
            verify(w.flags & Qt.FramelessWindowHint)
            verify(w.flags & Qt.WindowStaysOnTopHint)
            compare([w.minimumWidth, w.minimumHeight, w.width, w.height], [420, 120, 700, 200])
            compare(Qt.colorEqual(w.color, "transparent"), true)
            compare(findChild(w.contentItem, "digits").text, "00:00:00:00")
        }
    }
}
