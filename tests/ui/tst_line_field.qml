import QtQuick
import QtTest
import Nembra.Ui

Item {
    width: 400
    height: 200

    LineField { id: field; x: 10; y: 10; width: 176; height: 26 }
    LineField { id: other; x: 10; y: 60; width: 176; height: 26 }
    SignalSpy { id: edited; target: field; signalName: "textEdited" }

    TestCase {
        name: "LineField"
        when: windowShown

        function init() {
            field.text = "Show"
            field.readOnly = false
            field.enabled = true
            other.forceActiveFocus()
            edited.clear()
        }

        function test_clear_button_shown_data() {
            return [
                { tag: "focused with text", focus: true, text: "Show", read_only: false, shown: true },
                { tag: "unfocused", focus: false, text: "Show", read_only: false, shown: false },
                { tag: "empty", focus: true, text: "", read_only: false, shown: false },
                { tag: "read-only", focus: true, text: "Show", read_only: true, shown: false }
            ]
        }

        function test_clear_button_shown(row) {
            field.text = row.text
            field.readOnly = row.read_only
            if (row.focus)
                field.forceActiveFocus()
            compare(findChild(field, "clear_button").visible, row.shown)
        }

        function test_clear_empties_and_reports_the_edit() {
            field.forceActiveFocus()
            const clear = findChild(field, "clear_button")
            mouseClick(clear)
            compare(field.text, "")
            compare(edited.count, 1)
        }

        function test_right_click_opens_the_clipboard_menu() {
            mouseClick(field, 40, 13, Qt.RightButton)
            const menu = findChild(field, "field_menu")
            tryCompare(menu, "opened", true)
            verify(field.activeFocus)
            menu.close()
        }
    }
}
