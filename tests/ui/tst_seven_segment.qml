import QtQuick
import QtTest
import Nembra.Ui

Item {
    width: 800
    height: 400

    SevenSegmentTimecode { id: display; width: 300; height: 100 }
    SignalSpy { id: right_pressed; target: display; signalName: "right_pressed" }
    Text { id: probe; font.family: "7-Segment"; text: "0" }

    TestCase {
        name: "SevenSegmentTimecode"
        when: windowShown

        function init() {
            right_pressed.clear()
            display.height = 100
        }

        function test_font_size_follows_height_data() {
            return [
                { tag: "100 px", height: 100, size: 88 },
                { tag: "200 px is capped", height: 200, size: 150 },
                { tag: "50 px", height: 50, size: 44 }
            ]
        }

        function test_font_size_follows_height(row) {
            display.height = row.height
            fuzzyCompare(display.font_size, row.size, 1e-9)
            fuzzyCompare(findChild(display, "digits").font.pixelSize, Math.round(row.size), 1)
        }

        function test_unchanged_height_keeps_an_assigned_size() {
            display.font_size = 40
            display.height = 100
            compare(display.font_size, 40)
            display.height = 120
            fuzzyCompare(display.font_size, 105.6, 1e-9)
        }

        function test_right_press_raises_once_on_press_left_does_nothing() {
            mousePress(display, 10, 10, Qt.RightButton)
            compare(right_pressed.count, 1)
            mouseRelease(display, 10, 10, Qt.RightButton)
            compare(right_pressed.count, 1)
            mouseClick(display, 10, 10, Qt.LeftButton)
            compare(right_pressed.count, 1)
        }

        function test_wide_text_is_cut_not_wrapped() {
            display.text = "00:00:00:00:00:00:00"
            const digits = findChild(display, "digits")
            compare(digits.lineCount, 1)
            verify(digits.parent.clip)
            display.text = "00:00:00:00"
        }

        function test_seven_segment_font_is_registered() {
            compare(probe.fontInfo.family, "DSEG7 Classic")
        }
    }
}
