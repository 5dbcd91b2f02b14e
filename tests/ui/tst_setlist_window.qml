import QtQuick
import QtQuick.Dialogs
import QtTest
import Nembra.Ui
import Nembra.Controller

// The Set List window over a stand-in controller that keeps the entries in an array and refills
// the row model after every request, as the program does.
Item {
    id: root
    width: 100
    height: 100

    AppBridge { id: bridge }
    SetlistRowModel { id: model }

    property var entries: []
    property var requests: []

    function refill() {
        model.set_rows(entries.map((e, i) => ({ track: e.track, hour: e.time[0], minute: e.time[1], second: e.time[2],
                                               frame: e.time[3], entry_index: i })))
    }
    function note(what) {
        requests.push(what)
    }

    Connections {
        target: bridge
        function onSetlist_track_edited(row, text, shown) {
            root.note(["track", row, text, shown])
            if (root.entries[row] && root.entries[row].track === shown)
                root.entries[row].track = text
            root.refill()
        }
        function onSetlist_time_edited(row, h, m, s, f, shown) {
            root.note(["time", row, h, m, s, f, shown])
            // The controller normalises: "7" shows as "07".
            const two = (t) => (t.length < 2 ? "0" + t : t)
            if (root.entries[row] && root.entries[row].track === shown)
                root.entries[row].time = [two(h), two(m), two(s), two(f)]
            root.refill()
        }
        function onSelect_setlist_row(row) { root.note(["select", row]) }
        function onOpen_setlist_track_in_cue_editor(track) { root.note(["editor", track]) }
    }

    SetlistWindow {
        id: window
        bridge: bridge
        rows: model
        visible: true
        onClear_setlist: root.note(["clear"])
        onSort_setlist: root.note(["sort"])
        onAdd_setlist_track: root.note(["add"])
        onDelete_setlist_row: (row, track) => root.note(["delete", row, track])
        onImport_setlist: root.note(["import"])
    }

    TestCase {
        name: "SetlistWindow"
        when: windowShown

        function init() {
            window.show()
            window.requestActivate()
            tryVerify(() => window.active)
            // An edit a test left open commits before the entries are reset.
            blank_spot()
            entries = [
                { track: "Opening", time: ["00", "00", "00", "00"] },
                { track: "Night Drive", time: ["00", "03", "00", "00"] },
                { track: "Opening", time: ["00", "06", "00", "00"] }
            ]
            refill()
            requests = []
            window.selected_row = -1
            window.importing = false
            const slot = findChild(window.contentItem, "clear_slot")
            slot.close()
        }

        function row_view(position) {
            const list = findChild(window.contentItem, "list")
            list.forceLayout()
            return list.itemAtIndex(position)
        }
        function field(position, name) {
            return findChild(row_view(position), name)
        }
        function type(text) {
            for (const c of text)
                keyClick(c)
        }
        function blank_spot() {
            // A toolbar gap: the focus goes to the window's key scope.
            mouseClick(window.contentItem, 300, 20)
        }

        function test_title_commits_data() {
            return [
                { tag: "enter with a new title", keys: "X", end: "enter", want: [["track", 1, "Night DriveX", "Night Drive"]] },
                { tag: "enter unchanged still commits", keys: "", end: "enter", want: [["track", 1, "Night Drive", "Night Drive"]] },
                { tag: "leaving after typing", keys: "X", end: "leave", want: [["track", 1, "Night DriveX", "Night Drive"]] },
                { tag: "leaving without typing", keys: "", end: "leave", want: [] },
                { tag: "typed back to the same title", keys: "X\b", end: "leave", want: [] }
            ]
        }

        function test_title_commits(row) {
            const input = field(1, "track_input")
            mouseClick(input, 60, input.height / 2)
            verify(input.activeFocus)
            keyClick(Qt.Key_End)
            for (const c of row.keys)
                keyClick(c === "\b" ? Qt.Key_Backspace : c)
            if (row.end === "enter")
                keyClick(Qt.Key_Return)
            else
                blank_spot()
            compare(requests, row.want)
            compare(input.text, entries[1].track, "the field shows the model's value after a commit")
        }

        function test_empty_title_on_enter_and_not_on_leave() {
            const input = field(1, "track_input")
            mouseClick(input)
            input.selectAll()
            keyClick(Qt.Key_Delete)
            blank_spot()
            compare(requests, [], "emptied and left: nothing")
            mouseClick(input)
            input.selectAll()
            keyClick(Qt.Key_Delete)
            keyClick(Qt.Key_Return)
            compare(requests, [["track", 1, "", "Night Drive"]])
        }

        // An assistive set-text on a field the person is not in ends its edit at once.
        function test_an_edit_ended_outside_the_focus_commits() {
            const input = field(1, "track_input")
            verify(!input.activeFocus)
            input.text = "Morning Drive"
            input.editingFinished()
            compare(requests, [["track", 1, "Morning Drive", "Night Drive"]])
            compare(input.text, "Morning Drive", "the stored title shows")
        }

        function test_time_commits_data() {
            return [
                { tag: "minute emptied becomes 00", name: "min_input", keys: [Qt.Key_Delete], want: ["00", "00", "00", "00"] },
                { tag: "hour above 23 becomes 23", name: "hour_input", keys: [Qt.Key_2, Qt.Key_4], want: ["23", "03", "00", "00"] },
                { tag: "0023 stays as typed", name: "hour_input", keys: [Qt.Key_0, Qt.Key_0, Qt.Key_2, Qt.Key_3], want: ["0023", "03", "00", "00"] },
                { tag: "minute 99 goes on as typed", name: "min_input", keys: [Qt.Key_9, Qt.Key_9], want: ["00", "99", "00", "00"] },
                { tag: "letters and signs are refused", name: "sec_input", keys: [Qt.Key_A, Qt.Key_Minus, Qt.Key_Period, Qt.Key_7], want: ["00", "03", "7", "00"] },
                { tag: "unchanged still commits", name: "frame_input", keys: [], want: ["00", "03", "00", "00"] }
            ]
        }

        function test_time_commits(row) {
            const input = field(1, row.name)
            mouseClick(input)
            compare(input.selectedText, input.text, "focus selects the whole text")
            for (const k of row.keys)
                keyClick(k)
            keyClick(Qt.Key_Return)
            compare(requests, [["time", 1].concat(row.want, ["Night Drive"])])
        }

        function test_leaving_a_time_field_commits_it_with_the_rows_other_values() {
            mouseClick(field(1, "min_input"))
            keyClick(Qt.Key_5)
            // Typed but not committed: the seconds' commit carries the row's minute, not the 5.
            field(1, "sec_input").forceActiveFocus(Qt.TabFocusReason)
            compare(requests, [["time", 1, "00", "5", "00", "00", "Night Drive"]])
            keyClick(Qt.Key_9)
            blank_spot()
            compare(requests[1], ["time", 1, "00", "05", "9", "00", "Night Drive"])
        }

        function test_focus_stays_in_the_next_field_across_a_commit() {
            const hour = field(1, "hour_input")
            mouseClick(hour)
            keyClick(Qt.Key_1)
            const minute = field(1, "min_input")
            mouseClick(minute)
            compare(requests.length, 1)
            compare(entries[1].time[0], "01")
            verify(minute.activeFocus, "the field clicked keeps the focus after the row refilled")
            compare(row_view(1), minute.parent.parent, "the row was updated in place")
            keyClick(Qt.Key_4)
            keyClick(Qt.Key_Return)
            compare(field(1, "min_input").text, "04")
        }

        function test_filter_cell_selects_and_deselects() {
            const cell = field(2, "filter_touch")
            mouseClick(cell)
            compare(requests, [["select", 2]])
            compare(window.selected_row, 2)
            compare(findChild(row_view(2), "filter_cell").color, Qt.color("#c88c32"))
            compare(findChild(row_view(0), "filter_cell").color, Qt.color("#464646"))
            mouseClick(cell)
            compare(requests[1], ["select", -1])
            compare(window.selected_row, -1)
        }

        function test_row_menu_data() {
            return [
                { tag: "delete passes the row and the title it shows", item: "delete_item", want: ["delete", 2, "Opening"] },
                { tag: "open in the cue editor passes the title", item: "open_in_editor_item", want: ["editor", "Opening"] }
            ]
        }

        function test_row_menu(row) {
            const view = row_view(2)
            // The pointer rests on the funnel until its help shows, then a right press opens the menu.
            const hover = findChild(view, "filter_help_hover")
            mouseMove(window.contentItem, window.width - 5, window.height - 5)
            mouseMove(findChild(view, "filter_touch"), 5, 5)
            tryVerify(() => hover.tip && hover.tip.opened, 3000)
            mouseClick(findChild(view, "filter_touch"), 5, 5, Qt.RightButton)
            const slot = findChild(view, "menu_slot")
            tryVerify(() => slot.popup && slot.popup.opened)
            tryVerify(() => hover.tip === null, 2000, "the help covers the menu's first row")
            compare(requests, [], "a right press neither selects nor asks anything")
            const popup = slot.popup
            mouseClick(findChild(popup.contentItem, row.item))
            compare(requests, [row.want])
            tryVerify(() => slot.popup === null)
        }

        function test_a_right_press_on_the_title_opens_no_menu() {
            mouseClick(field(0, "track_input"), 5, 5, Qt.RightButton)
            compare(findChild(row_view(0), "menu_slot").popup, null)
        }

        function test_sort_from_the_header_menu() {
            const header = findChild(window.contentItem, "header_area")
            mouseClick(header, 300, 12, Qt.RightButton)
            const slot = findChild(window.contentItem, "sort_slot")
            tryVerify(() => slot.popup && slot.popup.opened)
            compare(slot.popup.x, 300)
            compare(slot.popup.y, 12)
            mouseClick(header, 10, 5, Qt.LeftButton)
            compare(requests, [], "a left press sorts nothing")
            mouseClick(header, 100, 20, Qt.RightButton)
            tryVerify(() => slot.popup && slot.popup.opened && slot.popup.x === 100)
            mouseClick(findChild(slot.popup.contentItem, "sort_item"))
            compare(requests, [["sort"]])
        }

        function test_clear_asks_first_data() {
            return [
                { tag: "yes", act: (p) => mouseClick(findChild(p.contentItem, "yes_button")), want: [["clear"]] },
                { tag: "no", act: (p) => mouseClick(findChild(p.contentItem, "no_button")), want: [] },
                { tag: "escape", act: (p) => keyClick(Qt.Key_Escape), want: [] }
            ]
        }

        function test_clear_asks_first(row) {
            const clear = findChild(window.contentItem, "clear_button")
            const slot = findChild(window.contentItem, "clear_slot")
            mouseClick(clear)
            const first = slot.popup
            mouseClick(clear)
            tryVerify(() => slot.popup && slot.popup.opened && slot.popup !== first)
            tryVerify(() => first === null || !first.visible, 1000, "two clicks leave one popup")
            compare(requests, [])
            const popup = slot.popup
            compare(popup.x, window.width / 2 - 100)
            row.act(popup)
            tryVerify(() => slot.popup === null)
            compare(requests, row.want)
            verify(window.visible)
        }

        function test_escape_data() {
            return [
                { tag: "in a cell keeps the window", in_cell: true, shown: true },
                { tag: "after a press in a gap hides it", in_cell: false, shown: false }
            ]
        }

        function test_escape(row) {
            if (row.in_cell)
                mouseClick(field(0, "track_input"))
            else
                blank_spot()
            keyClick(Qt.Key_Escape)
            compare(window.visible, row.shown)
        }

        // While an import reads, a press and release on Import starts none; once it has ended one does.
        function test_import_waits_for_the_import_that_reads() {
            const button = findChild(window.contentItem, "import_button")
            window.importing = true
            mousePress(button)
            mouseRelease(button)
            compare(requests, [])
            verify(button.opacity < 1)
            window.importing = false
            mousePress(button)
            mouseRelease(button)
            compare(requests, [["import"]])
            compare(button.opacity, 1)
        }

        function test_add_puts_the_cursor_in_the_rows_title() {
            mouseClick(findChild(window.contentItem, "add_button"))
            compare(requests, [["add"]])
            entries.push({ track: "", time: ["00", "00", "00", "00"] })
            refill()
            window.edit_row(3)
            tryVerify(() => field(3, "track_input").activeFocus)
        }

        // A title longer than its cell ends in an ellipsis inside the cell, and its tooltip shows it
        // whole; a click edits the whole title, and leaving shows the ellipsis again.
        function test_a_long_title_is_elided_with_a_tooltip() {
            const long_title = "Night Drive (Extended Mix) - Kirsten Sommer & The Late Hours, live at the harbour"
            entries[1].track = long_title
            refill()
            const row = row_view(1)
            const text = findChild(row, "track_text"), input = findChild(row, "track_input")
            const cell = input.parent
            tryVerify(() => text.visible)
            verify(text.truncated, "cut with an ellipsis")
            compare(text.text, long_title)
            compare(input.opacity, 0)
            verify(text.mapToItem(row, text.width, 0).x <= cell.mapToItem(row, cell.width, 0).x, "ellipsis inside the cell")
            verify(!findChild(row_view(0), "track_text").visible, "a short title shows as it is")

            const hover = findChild(row, "track_title_hover")
            mouseMove(hover, 40, 20)
            tryVerify(() => hover.shown, 1500)
            compare(hover.tip.contentItem.text, long_title)
            mouseMove(window.contentItem, 300, 20)
            tryVerify(() => !hover.shown)

            mousePress(input, 40, input.height / 2)
            mouseRelease(input, 40, input.height / 2)
            verify(input.activeFocus)
            verify(!text.visible)
            compare(input.opacity, 1)
            compare(input.text, long_title)
            keyClick(Qt.Key_End)
            const caret = input.mapToItem(cell, input.cursorRectangle.x + input.cursorRectangle.width, 0).x
            verify(caret <= cell.width, "the cursor at the title's end shows, at " + caret + " in " + cell.width)
            verify(input.mapToItem(cell, input.width, 0).x <= cell.width, "the field ends inside the cell")
            blank_spot()
            tryVerify(() => text.visible && text.truncated)
        }

        function test_tooltips_wait_for_the_pointer_to_rest() {
            const hover = findChild(row_view(0), "track_title_hover")
            mouseMove(hover, 20, 10)
            wait(300)
            mouseMove(hover, 25, 10)
            wait(300)
            verify(!hover.shown, "a move restarts the wait")
            tryVerify(() => hover.shown, 1000)
            compare(hover.tip.x, 25)
            compare(hover.tip.y, 18)
            mouseMove(window.contentItem, 300, 20)
            tryVerify(() => !hover.shown)
        }

        // PageDown / PageUp page the rows by the whole rows in view, Home / End go to the ends,
        // from the window's keys and from a title field (which keeps Home and End for its text);
        // keys with a modifier and a list that fits move nothing. Real key events.
        function test_page_keys_data() {
            return [
                { tag: "after a press in a gap", from_field: false },
                { tag: "in a title field", from_field: true }
            ]
        }

        function test_page_keys(row) {
            entries = []
            for (let i = 0; i < 30; ++i)
                entries.push({ track: "Track " + i, time: ["00", "00", String(10 + i), "00"] })
            refill()
            const list = findChild(window.contentItem, "list")
            list.contentY = 0
            list.forceLayout()
            const page = Math.floor(list.height / 40) * 40
            const end = list.contentHeight - list.height
            verify(page > 0 && end > 2 * page, "page " + page + ", end " + end)
            if (row.from_field) {
                mouseClick(field(0, "track_input"))
                verify(field(0, "track_input").activeFocus)
            } else {
                blank_spot()
            }
            keyClick(Qt.Key_PageDown)
            compare(list.contentY, page)
            keyClick(Qt.Key_PageDown, Qt.KeypadModifier)
            compare(list.contentY, 2 * page)
            keyClick(Qt.Key_PageUp)
            compare(list.contentY, page)
            keyClick(Qt.Key_PageDown, Qt.ShiftModifier)
            compare(list.contentY, page)
            if (row.from_field) {
                keyClick(Qt.Key_End)
                compare(list.contentY, page, "End stays in the field")
                mouseClick(window.contentItem, 300, 20)
            }
            keyClick(Qt.Key_End)
            compare(list.contentY, end)
            keyClick(Qt.Key_PageDown)
            compare(list.contentY, end)
            keyClick(Qt.Key_Home)
            compare(list.contentY, 0)
            keyClick(Qt.Key_PageUp)
            compare(list.contentY, 0)
            // Three rows fit: nothing moves.
            entries = entries.slice(0, 3)
            refill()
            list.forceLayout()
            keyClick(Qt.Key_End)
            compare(list.contentY, 0)
            keyClick(Qt.Key_PageDown)
            compare(list.contentY, 0)
        }

        // A window just shown takes the page keys before any press.
        function test_page_keys_at_once() {
            entries = []
            for (let i = 0; i < 30; ++i)
                entries.push({ track: "Track " + i, time: ["00", "00", "00", "00"] })
            refill()
            const w = Qt.createQmlObject("import Nembra.Ui; SetlistWindow {}", root)
            w.rows = model
            w.show()
            w.requestActivate()
            tryVerify(() => w.active)
            const list = findChild(w.contentItem, "list")
            list.forceLayout()
            tryCompare(w, "activeFocusItem", findChild(w.contentItem, "key_scope"))
            keyClick(Qt.Key_End)
            verify(list.contentY > 0)
            w.destroy()
        }

        // A file dialog opened over the window from Import or Export and closed, whichever way,
        // hands the keyboard back: the page keys move the list at once, without a click.
        function test_page_keys_after_a_file_dialog_closes_data() {
            return [
                { tag: "import, cancelled", button: "import_button", close: (d) => d.reject() },
                { tag: "import, escape", button: "import_button", close: (d) => keyClick(Qt.Key_Escape) },
                { tag: "export, cancelled", button: "export_button", close: (d) => d.reject() }
            ]
        }
        function test_page_keys_after_a_file_dialog_closes(row) {
            entries = []
            for (let i = 0; i < 30; ++i)
                entries.push({ track: "Track " + i, time: ["00", "00", "00", "00"] })
            refill()
            const list = findChild(window.contentItem, "list")
            list.contentY = 0
            list.forceLayout()
            mouseClick(findChild(window.contentItem, row.button))
            const dialog = file_dialog_component.createObject(window, { parentWindow: window })
            dialog.open()
            tryVerify(() => dialog.visible)
            tryVerify(() => window.activeFocusItem !== findChild(window.contentItem, "key_scope"))
            row.close(dialog)
            tryVerify(() => !dialog.visible)
            tryCompare(window, "activeFocusItem", findChild(window.contentItem, "key_scope"))
            keyClick(Qt.Key_End)
            verify(list.contentY > 0)
            dialog.destroy()
        }
    }

    Component { id: file_dialog_component; FileDialog {} }
}
