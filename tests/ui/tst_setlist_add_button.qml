import QtQuick
import QtTest
import Nembra.Ui
import Nembra.Controller

Item {
    id: window
    width: 600
    height: 400

    AppBridge { id: bridge }
    SetlistAddButton {
        id: button
        x: 50; y: 50; width: 110; height: 30
        text: "To Setlist"
        background: "#2c2c2c"
        bridge: bridge
        deck: 3
        title: "Night Drive"
    }
    // Placed without a bridge in a window that has none either.
    SetlistAddButton { id: lonely; x: 300; y: 50; width: 110; height: 30 }
    // A window that carries its bridge, as every program window does.
    Component {
        id: bridged_window
        Window {
            property AppBridge bridge: AppBridge {}
            width: 200
            height: 100
            visible: true
            SetlistAddButton { objectName: "default_button"; width: 110; height: 30 }
        }
    }
    SignalSpy { id: to_setlist; target: bridge; signalName: "add_deck_to_setlist" }
    SignalSpy { id: entries; target: bridge; signalName: "add_setlist_entry" }

    Component { id: spy_component; SignalSpy {} }

    TestCase {
        name: "SetlistAddButton"
        when: windowShown

        function init() {
            to_setlist.clear()
            entries.clear()
            button.title = "Night Drive"
            if (button.popup)
                button.popup.close()
        }

        function args(spy) {
            return Array.prototype.slice.call(spy.signalArguments[0])
        }

        function field(name) {
            return findChild(button.popup.contentItem, name)
        }

        function test_left_click_adds_the_deck_with_its_title() {
            mouseClick(button)
            compare(to_setlist.count, 1)
            compare(args(to_setlist), [3, "Night Drive"])
            compare(entries.count, 0)
            compare(button.popup, null)
        }

        function test_default_instance_uses_its_windows_bridge() {
            const w = createTemporaryObject(bridged_window, window)
            const spy = createTemporaryObject(spy_component, window, { target: w.bridge, signalName: "add_deck_to_setlist" })
            const b = findChild(w.contentItem, "default_button")
            waitForRendering(b)
            mouseClick(b)
            compare(spy.count, 1)
            compare(Array.prototype.slice.call(spy.signalArguments[0]), [0, ""])
        }

        function test_no_bridge_anywhere_warns_once() {
            ignoreWarning(/SetlistAddButton: no AppBridge/)
            mouseClick(lonely)
            failOnWarning(/no AppBridge/)
            mouseClick(lonely)
            mouseClick(lonely, 40, 12, Qt.RightButton)
            keyClick(Qt.Key_Return)
            tryCompare(lonely, "popup", null)
        }

        function test_pressed_look_darkens_to_half() {
            mousePress(button)
            tryCompare(findChild(button, "face"), "color", Qt.rgba(0x16 / 255, 0x16 / 255, 0x16 / 255, 1), 500)
            mouseRelease(button)
        }

        function test_right_click_opens_the_time_popup_at_the_pointer() {
            mouseClick(button, 40, 12, Qt.RightButton)
            compare(to_setlist.count, 0)
            const popup = button.popup
            verify(popup.opened)
            compare(popup.x, 40)
            compare(popup.y, 12)
            const hours = field("hours_field")
            tryVerify(() => findChild(hours, "input").activeFocus)
            compare(findChild(hours, "input").selectedText, "00")
            keyClick(Qt.Key_1)
            compare(hours.text, "1")
        }

        function test_enter_in_minutes_submits_the_four_texts_in_order() {
            mouseClick(button, 40, 12, Qt.RightButton)
            const minutes = field("minutes_field")
            mouseClick(findChild(minutes, "input"))
            compare(findChild(minutes, "input").selectedText, "00")
            keyClick(Qt.Key_3)
            keyClick(Qt.Key_0)
            button.title = "Changed while open"
            keyClick(Qt.Key_Return)
            compare(entries.count, 1)
            compare(args(entries), ["Changed while open", "00", "30", "00", 3, "00"])
            tryCompare(button, "popup", null)
        }

        function test_cells_pass_text_as_typed_data() {
            return [
                { tag: "emptied frames cell", field: "frames_field", keys: [Qt.Key_Backspace], want: ["", "00", "00", "00", 3, ""] },
                { tag: "three digits kept", field: "seconds_field", keys: [Qt.Key_1, Qt.Key_2, Qt.Key_3], want: ["", "00", "00", "123", 3, "00"] },
                { tag: "letters rejected", field: "minutes_field", keys: [Qt.Key_A, Qt.Key_B], want: ["", "00", "00", "00", 3, "00"] }
            ]
        }

        function test_cells_pass_text_as_typed(row) {
            button.title = ""
            mouseClick(button, 40, 12, Qt.RightButton)
            const input = findChild(field(row.field), "input")
            mouseClick(input)
            for (const k of row.keys)
                keyClick(k)
            keyClick(Qt.Key_Enter)
            compare(entries.count, 1)
            compare(args(entries), row.want)
        }

        function test_click_outside_closes_without_submitting() {
            mouseClick(button, 40, 12, Qt.RightButton)
            const popup = button.popup
            mouseClick(window, 500, 350)
            tryVerify(() => button.popup === null || !popup.opened)
            compare(entries.count, 0)
            compare(to_setlist.count, 0)
        }

        function test_second_right_click_leaves_one_popup_at_the_new_point() {
            mouseClick(button, 10, 5, Qt.RightButton)
            const first = button.popup
            button.open_time_popup(Qt.point(80, 20))
            verify(button.popup !== first)
            tryVerify(() => first === null || !first.opened)
            compare(button.popup.x, 80)
            compare(findChild(button.popup.contentItem, "hours_field").text, "00")
        }
    }
}
