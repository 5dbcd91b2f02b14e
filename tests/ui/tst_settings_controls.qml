import QtQuick
import QtTest
import Nembra.Ui
import "../../ui/settings/SettingsMath.js" as SettingsMath

Item {
    id: top
    width: 600
    height: 400

    SettingsToggle { id: toggle; width: 80; height: 40; caption: "Enable OSC" }
    SettingsToggle {
        id: bound
        y: 50
        width: 60
        height: 30
        property bool field: false
        is_on: field
        flips: false
        onClicked: field = !field
    }
    SettingsFieldWarning { id: warning; y: 100; width: 300 }
    SettingsPageFrame {
        id: frame
        y: 150
        width: 300
        height: 100
        Rectangle { id: rows; width: 100; height: 50; color: "#333333" }
    }
    SettingsSlider { id: unit_slider; y: 260; from: 0; to: 1 }
    Item {
        id: help_label
        x: 200
        y: 340
        width: 390
        height: 20
        HoverTooltip {
            id: help_tip
            anchors.fill: parent
            help: true
            delay: 0
            text: "Which layer of each TCNet node plays which deck; the last column follows the live deck, whichever it is."
        }
    }
    SettingsSlider { id: plain_slider; y: 300 }

    TestCase {
        name: "SettingsControls"
        when: windowShown

        function test_toggle_flips_by_default() {
            toggle.is_on = false
            compare(findChild(toggle, "label").text, "Disabled")
            compare(String(findChild(toggle, "box").color), "#320000")
            compare(String(findChild(toggle, "box").border.color), "#c80000")
            mouseClick(toggle)
            compare(toggle.is_on, true)
            compare(findChild(toggle, "label").text, "Enabled")
            compare(String(findChild(toggle, "box").color), "#3d2f10")
            compare(String(findChild(toggle, "box").border.color), "#f5be41")
            compare(String(findChild(toggle, "label").color), "#c8c8c8")
            mouseClick(toggle)
            compare(toggle.is_on, false)
            compare(toggle.Accessible.name, "Enable OSC")
        }

        function test_a_page_handler_replaces_the_flip() {
            mouseClick(bound)
            compare(bound.field, true)
            compare(bound.is_on, true)
            mouseClick(bound)
            compare(bound.is_on, false)
            verify(bound.implicitHeight >= 25)
        }

        function test_missing_choice_text_data() {
            return [
                { tag: "empty, all", value: "", empty: "All interfaces", want: "All interfaces" },
                { tag: "empty, not set", value: "", empty: "Not set", want: "Not set" },
                { tag: "an address", value: "10.0.0.5", empty: "Not set", want: "10.0.0.5 (not found)" },
                { tag: "a space", value: " ", empty: "Not set", want: "  (not found)" },
                { tag: "suffix again", value: "a (not found)", empty: "", want: "a (not found) (not found)" }
            ]
        }

        function test_missing_choice_text(row) {
            compare(SettingsMath.missing_choice_text(row.value, row.empty), row.want)
        }

        function test_port_warning_data() {
            return [
                { tag: "a port", text: "9001", want: "" },
                { tag: "plus sign", text: "+80", want: "" },
                { tag: "letters", text: "abc", want: "Not a port number: Apply uses 9000" },
                { tag: "too big", text: "65536", want: "Not a port number: Apply uses 9000" },
                { tag: "empty", text: "", want: "Not a port number: Apply uses 9000" },
                { tag: "spaces", text: " 80", want: "Not a port number: Apply uses 9000" }
            ]
        }

        function test_port_warning(row) {
            compare(SettingsMath.port_warning(row.text, 9000), row.want)
        }

        function test_warning_line_takes_room_only_while_needed() {
            warning.text = ""
            compare(warning.height, 0)
            compare(warning.visible, false)
            warning.text = SettingsMath.port_warning("abc", 9000)
            verify(warning.height > 0)
            compare(warning.visible, true)
            verify(warning.font.pixelSize >= 11)
        }

        function test_caption_split_data() {
            return [
                { tag: "half", width: 408, share: undefined, caption: 200, control_x: 208, control: 200 },
                { tag: "a third", width: 308, share: 0.25, caption: 225, control_x: 233, control: 75 },
                { tag: "too narrow", width: 4, share: 0.5, caption: 0, control_x: 8, control: 0 }
            ]
        }

        function test_caption_split(row) {
            const s = SettingsMath.caption_split(row.width, row.share)
            fuzzyCompare(s.caption, row.caption, 1e-9)
            fuzzyCompare(s.control_x, row.control_x, 1e-9)
            fuzzyCompare(s.control, row.control, 1e-9)
        }

        function test_help_popup_wraps_and_stays_inside_the_window() {
            mouseMove(help_label, 10, 10)
            tryVerify(() => help_tip.shown, 1000)
            let bubble = help_tip.tip.contentItem
            verify(bubble.width <= 320)
            verify(bubble.height > 30)
            compare(bubble.Accessible.ignored, true)
            compare(bubble.mapToItem(null, 0, 0).x, 210)
            mouseMove(top, 10, 10)
            tryVerify(() => !help_tip.shown, 1000)
            // Near the window's edges it is kept inside.
            mouseMove(help_label, 380, 10)
            tryVerify(() => help_tip.shown, 1000)
            bubble = help_tip.tip.contentItem
            const at = bubble.mapToItem(null, 0, 0)
            verify(at.x + bubble.width <= top.width)
            verify(at.y + bubble.height <= top.height)
            mouseMove(top, 10, 10)
            tryVerify(() => !help_tip.shown, 1000)
        }

        function test_legible_floor() {
            compare(SettingsMath.legible(13 * 0.7), 11)
            compare(SettingsMath.legible(13 * 1.2), 15.6)
        }

        function test_slider_steps() {
            compare(unit_slider.stepSize, 0.01)
            compare(plain_slider.from, 0)
            compare(plain_slider.to, 100)
            compare(plain_slider.stepSize, 1)
        }

        function test_page_frame_scrolls_by_wheel_and_shows_its_bar_only_when_needed() {
            rows.height = 50
            compare(findChild(frame, "vertical_bar").visible, false)
            rows.height = 400
            const bar = findChild(frame, "vertical_bar")
            compare(bar.visible, true)
            // In view at rest, before any scroll and with the pointer elsewhere.
            bar.recently_scrolled = false
            tryVerify(() => findChild(bar, "thumb").parent.opacity > 0.3, 1000, "the bar is hidden at rest")
            compare(frame.scroll_y, 0)
            mouseWheel(frame, 50, 50, 0, -120)
            compare(frame.scroll_y, Qt.styleHints.wheelScrollLines * 24)
            mouseWheel(frame, 50, 50, 0, -24000)
            compare(frame.scroll_y, 300)
            // Dragging does not scroll.
            mouseWheel(frame, 50, 50, 0, 24000)
            mouseDrag(frame, 50, 80, 0, -60)
            compare(frame.scroll_y, 0)
        }
    }
}
