import QtQuick
import QtTest
import Nembra.Ui

Item {
    width: 400
    height: 200

    LineField { id: field; x: 10; y: 10; width: 176; height: 26 }
    LineField { id: other; x: 10; y: 60; width: 176; height: 26 }
    SignalSpy { id: edited; target: field; signalName: "textEdited" }
    // A field that shows an owner's value and reports what arrives in it.
    QtObject { id: owner; property string value: "12" }
    LineField { id: valued; x: 10; y: 110; width: 176; height: 26; value_text: owner.value }
    SignalSpy { id: entered; target: valued; signalName: "text_entered" }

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

        // Every way text arrives raises text_entered once with the new text; a change of the
        // owner's value only shows it.
        function test_text_entered_once_per_arrival_data() {
            return [
                { tag: "a typed key", act: () => keyClick("3"), text: "123" },
                { tag: "a paste", act: () => {
                    other.text = "45"
                    other.selectAll()
                    other.copy()
                    valued.forceActiveFocus()
                    valued.cursorPosition = 2
                    keySequence(StandardKey.Paste)
                }, text: "1245" },
                { tag: "an undo", act: () => {
                    keyClick("9")
                    owner.value = "129"
                    entered.clear()
                    keySequence(StandardKey.Undo)
                }, text: "12" },
                { tag: "a set-text with no key", act: () => { valued.text = "7" }, text: "7" },
                { tag: "the clear button", act: () => mouseClick(findChild(valued, "clear_button")), text: "" },
            ]
        }
        function test_text_entered_once_per_arrival(row) {
            owner.value = "12"
            valued.text = owner.value
            valued.forceActiveFocus()
            valued.cursorPosition = 2
            entered.clear()
            row.act()
            compare(valued.text, row.text)
            compare(entered.count, 1)
            compare(entered.signalArguments[0][0], row.text)
            // The owner takes the text: nothing more is raised, and the field keeps following it.
            owner.value = row.text
            owner.value = "80"
            compare(valued.text, "80")
            compare(entered.count, 1)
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
