import QtQuick
import QtTest
import Nembra.Ui

Item {
    width: 400
    height: 200

    OnAirToggle { id: toggle; width: 150; height: 50; accent_color: "#00c800"; animate: false }
    SignalSpy { id: clicks; target: toggle; signalName: "clicked" }

    TestCase {
        name: "OnAirToggle"
        when: windowShown

        function rgb(hex) {
            return Qt.tint(hex, "transparent")
        }

        function test_pulse_colour_at_time_data() {
            return [
                { tag: "0 ms full", t: 0, want: "#00c800" },
                { tag: "500 ms one third", t: 500, want: "#004300" },
                { tag: "1000 ms full again", t: 1000, want: "#00c800" },
                { tag: "1500 ms one third", t: 1500, want: "#004300" },
                { tag: "2000 ms full", t: 2000, want: "#00c800" }
            ]
        }

        function test_pulse_colour_at_time(row) {
            toggle.live = true
            toggle.animation_time = row.t
            compare(toggle.effective_accent, rgb(row.want))
            compare(findChild(toggle, "frame").border.color, rgb(row.want))
            compare(findChild(toggle, "label").color, rgb("#00c800"), "the label stays lit through the pulse")
        }

        // On air reads as on: at every moment of the pulse the label, the icon's tint and the frame
        // are brighter than off air, which is grey.
        function test_on_air_is_brighter_than_off_at_every_moment() {
            const label = findChild(toggle, "label")
            const icon = findChild(toggle, "icon")
            const frame = findChild(toggle, "frame")
            const luma = (c) => 0.299 * c.r + 0.587 * c.g + 0.114 * c.b
            toggle.live = false
            const off = { label: luma(label.color), icon: luma(icon.tint), frame: luma(frame.color) }
            compare(label.color, rgb("#6e6e6e"))
            compare(frame.border.color, rgb("#6e6e6e"))
            toggle.live = true
            for (let t = 0; t < 1000; t += 50) {
                toggle.animation_time = t
                verify(luma(label.color) > off.label, "label at " + t + " ms")
                verify(luma(icon.tint) > off.icon, "icon at " + t + " ms")
                verify(luma(frame.color) > off.frame, "frame at " + t + " ms")
            }
            toggle.live = false
        }

        // The toggle says which state the show is in: its tooltip and its label's description.
        function test_state_text_follows_live() {
            toggle.live = false
            compare(toggle.state_text, "Off air: timecode is not sent. Click to go on air.")
            compare(findChild(toggle, "label").Accessible.description, toggle.state_text)
            compare(findChild(toggle, "state_tooltip").text, toggle.state_text)
            toggle.live = true
            compare(toggle.state_text, "On air: timecode is sent. Click to go off air.")
            compare(findChild(toggle, "state_tooltip").text, toggle.state_text)
            toggle.live = false
        }

        function test_off_air_is_steady_at_any_time() {
            toggle.live = true
            toggle.animation_time = 500
            toggle.live = false
            compare(toggle.effective_accent, rgb("#6e6e6e"))
        }

        function test_click_only_raises_clicked_and_press_looks_the_same_live_or_not() {
            for (const live of [false, true]) {
                toggle.live = live
                clicks.clear()
                mousePress(toggle)
                compare(String(findChild(toggle, "frame").color), "#323232")
                mouseRelease(toggle)
                compare(findChild(toggle, "frame").color, toggle.fill_color)
                compare(clicks.count, 1)
                compare(toggle.live, live)
            }
        }

        function test_built_in_clock_runs_only_while_live() {
            toggle.live = false
            toggle.animate = true
            toggle.animation_time = 0
            wait(100)
            compare(toggle.animation_time, 0)
            toggle.live = true
            tryVerify(() => toggle.animation_time > 0, 1000)
            toggle.animate = false
            toggle.live = false
        }

        function test_icon_and_label_are_centred_as_a_group_data() {
            return [
                { tag: "main window size", width: 150, height: 50 },
                { tag: "wide", width: 260, height: 50 },
                { tag: "tall", width: 200, height: 80 },
                { tag: "odd width", width: 151, height: 50 }
            ]
        }

        function test_icon_and_label_are_centred_as_a_group(row) {
            toggle.width = row.width
            toggle.height = row.height
            const icon = findChild(toggle, "icon")
            const label = findChild(toggle, "label")
            const left = icon.mapToItem(toggle, 0, 0).x
            const label_x = label.mapToItem(toggle, 0, 0).x
            const right = row.width - (label_x + label.implicitWidth)
            compare(label_x - (left + icon.width), 8)
            fuzzyCompare(left, right, 0.5)
            verify(left > 6)
            // Vertically centred in the 6 px padded inner area.
            fuzzyCompare(icon.mapToItem(toggle, 0, 0).y, (row.height - icon.height) / 2, 0.5)
            toggle.width = 150
            toggle.height = 50
        }

        function test_icon_is_a_square_of_six_tenths_of_the_height() {
            const icon = findChild(toggle, "icon")
            compare(icon.width, 30)
            compare(icon.height, 30)
        }
    }
}
