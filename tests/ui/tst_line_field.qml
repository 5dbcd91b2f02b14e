import QtQuick
import QtTest
import Nembra.Ui

Item {
    width: 400
    height: 500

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
            findChild(field, "field_menu").close()
            tryCompare(findChild(field, "field_menu"), "visible", false)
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

        function menu_item(text) {
            const menu = findChild(field, "field_menu")
            for (let i = 0; i < menu.count; ++i) {
                const item = menu.itemAt(i)
                if (item && item.text === text)
                    return item
            }
            return null
        }

        // Opens the menu with a right press and release at x, checking it shows only after the
        // release.
        function right_click(x) {
            const menu = findChild(field, "field_menu")
            mousePress(field, x, 13, Qt.RightButton)
            wait(50)
            compare(menu.visible, false, "the menu opened on the press")
            mouseRelease(field, x, 13, Qt.RightButton)
            tryCompare(menu, "opened", true)
        }

        function choose(text) {
            const item = menu_item(text)
            verify(item.enabled, text + " is grey")
            mouseClick(item)
            tryCompare(findChild(field, "field_menu"), "visible", false)
        }

        // "Show Time" with "Time" dragged over: the menu's commands act on it after the right
        // click, the clipboard holding what Copy and Cut took.
        function test_menu_commands_act_on_the_selection_data() {
            return [
                { tag: "Copy", command: "Copy", text: "Show Time", pasted: "Time" },
                { tag: "Cut", command: "Cut", text: "Show ", pasted: "Time" },
                { tag: "Delete", command: "Delete", text: "Show ", pasted: "" },
            ]
        }
        function test_menu_commands_act_on_the_selection(row) {
            field.text = "Show Time"
            other.text = ""
            other.selectAll()
            other.copy()  // an empty clipboard (a copy of nothing leaves it as it was)
            field.forceActiveFocus()
            field.select(0, 0)
            const grab = field.positionToRectangle(5)
            mouseDrag(field, field.leftPadding + grab.x + 1, 13, field.width - grab.x - 20, 0)
            compare(field.selectedText, "Time")
            right_click(60)
            compare(field.selectedText, "Time")
            verify(menu_item("Cut").enabled && menu_item("Copy").enabled && menu_item("Delete").enabled)
            choose(row.command)
            compare(field.text, row.text)
            if (row.pasted !== "") {
                other.forceActiveFocus()
                other.paste()
                compare(other.text, row.pasted)
            }
        }

        function test_select_all_then_copy_reaches_the_clipboard() {
            field.text = "Night Drive"
            other.text = ""
            field.forceActiveFocus()
            field.select(0, 0)
            right_click(40)
            verify(!menu_item("Copy").enabled)
            choose("Select All")
            compare(field.selectedText, "Night Drive")
            right_click(40)
            choose("Copy")
            other.forceActiveFocus()
            other.paste()
            compare(other.text, "Night Drive")
        }

        // The keyboard's menu request opens it on the selection; other keys still type.
        function test_menu_key_opens_the_menu_on_the_selection_data() {
            return [
                { tag: "Menu", key: Qt.Key_Menu, modifiers: Qt.NoModifier },
                { tag: "Shift+F10", key: Qt.Key_F10, modifiers: Qt.ShiftModifier },
            ]
        }
        function test_menu_key_opens_the_menu_on_the_selection(row) {
            field.text = "Show Time"
            field.forceActiveFocus()
            field.select(5, 9)
            keyClick(row.key, row.modifiers)
            tryCompare(findChild(field, "field_menu"), "opened", true)
            choose("Cut")
            compare(field.text, "Show ")
            keyClick("x")
            compare(field.text, "Show x")
        }

        function test_right_release_outside_opens_no_menu() {
            mousePress(field, 40, 13, Qt.RightButton)
            mouseMove(field, 40, 60, -1, Qt.RightButton)
            mouseMove(field, 40, 100, -1, Qt.RightButton)
            mouseRelease(field, 40, 100, Qt.RightButton)
            wait(50)
            compare(findChild(field, "field_menu").visible, false)
        }
    }
}
