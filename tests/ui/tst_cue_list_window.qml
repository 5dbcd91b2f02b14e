import QtQuick
import QtTest
import Nembra.Ui
import Nembra.Controller

Item {
    id: top
    width: 1000
    height: 600

    CueRowModel { id: cues }

    CueListContent {
        id: content
        width: 600
        height: 400
        cue_rows: cues
    }

    Component {
        id: window_component
        CueListWindow {}
    }

    TestCase {
        id: test
        name: "CueListWindow"
        when: windowShown

        property var calls: []

        function record(name) {
            return (...args) => calls.push([name].concat(args))
        }

        function cue(track, id, label, extra) {
            return Object.assign({ track: track, id: id, label: label, timecode: "00:00:0" + (id % 10) + ":00",
                                   beatgrid: id + ".00", beat_sync: false, time: id }, extra || {})
        }

        function initTestCase() {
            for (const name of ["import_cue_list", "export_cue_list", "clear_cue_list", "rename_cue", "set_cue_beat",
                                "set_cue_timecode", "edit_cue_script", "set_cue_beat_sync", "delete_cue",
                                "hide_requested"])
                content[name].connect(record(name))
        }

        function init() {
            content.width = 600
            content.height = 400
            content.track_filter = ""
            content.highlighted_cue = -1
            cues.set_rows([cue("Night Drive", 4, "Intro"), cue("Dawn", 11, "Sun")])
            const main_column = findChild(content, "main_column")
            if (main_column.clear_popup)
                main_column.clear_popup.close()
            top.forceActiveFocus()
            calls = []
        }

        function table_rows() {
            const list = findChild(findChild(content, "table"), "list")
            list.forceLayout()
            let out = []
            for (let i = 0; i < list.count; ++i)
                out.push(list.itemAtIndex(i))
            return out
        }

        function test_toolbar_shares_data() {
            return [{ tag: "600", width: 600 }, { tag: "1000", width: 1000 }, { tag: "narrower than allowed", width: 300 }]
        }

        // The label cell and the gap before "Export" keep 70 % and 1 % inside the 5 px paddings;
        // the buttons sit in order, the row spans the content and the table takes the rest.
        function test_toolbar_shares(row) {
            content.width = row.width
            const inner = row.width - 10
            const clear = findChild(content, "clear_button")
            const cell = findChild(content, "filter_cell")
            const imp = findChild(content, "import_button")
            const gap = findChild(content, "toolbar_gap")
            const exp = findChild(content, "export_button")
            fuzzyCompare(cell.width, 0.7 * inner, 1e-9)
            fuzzyCompare(gap.width, 0.01 * inner, 1e-9)
            compare(clear.x, 5)
            compare(cell.x, clear.x + clear.width)
            compare(imp.x, cell.x + cell.width)
            compare(gap.x, imp.x + imp.width)
            compare(exp.x, gap.x + gap.width)
            if (row.width >= 600)
                fuzzyCompare(exp.x + exp.width, row.width - 5, 1e-9)
            const toolbar = findChild(content, "toolbar")
            compare(toolbar.height, clear.height + 5)
            const table = findChild(content, "table")
            compare(table.y, toolbar.height)
            compare(table.height, 390 - toolbar.height)
        }

        function test_filter_label_data() {
            return [
                { tag: "all tracks", filter: "", text: "All tracks", colour: "#969696", elided: false },
                { tag: "one track", filter: "Night Drive", text: "Filtered: Night Drive", colour: "#ffaa3c",
                  elided: false },
                { tag: "a blank counts", filter: " ", text: "Filtered:  ", colour: "#ffaa3c", elided: false },
                { tag: "a long title", filter: "An Extremely Long Title ".repeat(8), colour: "#ffaa3c", elided: true },
                { tag: "markup stays text", filter: "<b>x</b>", text: "Filtered: <b>x</b>", colour: "#ffaa3c",
                  elided: false }
            ]
        }

        function test_filter_label(row) {
            content.track_filter = row.filter
            const label = findChild(content, "filter_label")
            const cell = findChild(content, "filter_cell")
            compare(label.text, row.text !== undefined ? row.text : "Filtered: " + row.filter)
            compare(String(label.color), row.colour)
            compare(label.truncated, row.elided)
            // Inside its cell, clear of "Import", and centred in the buttons' height.
            verify(cell.clip)
            compare(label.x, 10)
            compare(label.width, cell.width - 20)
            fuzzyCompare(label.y + label.height / 2, cell.height / 2, 0.5)
            compare(label.Accessible.name, label.text)
        }

        function test_escape_hides_from_a_gap_but_not_from_a_field() {
            const cell = findChild(content, "filter_cell")
            mouseClick(cell)
            keyClick(Qt.Key_Escape)
            compare(calls, [["hide_requested"]])
            calls = []
            const field = findChild(table_rows()[0], "label_field")
            mouseClick(field)
            verify(field.activeFocus)
            keyClick(Qt.Key_Escape)
            compare(calls, [])
        }

        // PageDown / PageUp page the cues by the whole rows in view, Home / End go to the ends,
        // from a gap and from a cue's field (which keeps Home and End for its text), and the
        // table's rows and text stay as they were. Real key events.
        function test_page_keys_data() {
            return [{ tag: "after a press in a gap", from_field: false }, { tag: "in a label field", from_field: true }]
        }

        function test_page_keys(row) {
            let many = []
            for (let i = 0; i < 40; ++i)
                many.push(cue("Night Drive", i, "c" + i))
            cues.set_rows(many)
            const list = findChild(findChild(content, "table"), "list")
            list.contentY = 0
            list.forceLayout()
            const page = Math.floor(list.height / 40) * 40
            const end = list.contentHeight - list.height
            verify(page > 0 && end > 2 * page, "page " + page + ", end " + end)
            const gap = findChild(content, "filter_cell")
            if (row.from_field)
                mouseClick(findChild(table_rows()[0], "label_field"))
            else
                mouseClick(gap)
            keyClick(Qt.Key_PageDown)
            compare(list.contentY, page)
            keyClick(Qt.Key_PageDown, Qt.KeypadModifier)
            compare(list.contentY, 2 * page)
            keyClick(Qt.Key_PageUp)
            compare(list.contentY, page)
            keyClick(Qt.Key_PageUp, Qt.ControlModifier)
            compare(list.contentY, page)
            if (row.from_field) {
                // The row first clicked may have scrolled out of reach, its keys gone with it: a
                // field in view takes them.
                mouseClick(findChild(list.itemAtIndex(page / 40), "label_field"))
                keyClick(Qt.Key_Home)
                compare(list.contentY, page, "Home stays in the field")
                mouseClick(gap)
            }
            keyClick(Qt.Key_End)
            compare(list.contentY, end)
            keyClick(Qt.Key_Home)
            compare(list.contentY, 0)
            compare(calls, [])
            cues.set_rows([cue("Night Drive", 4, "Intro")])
            list.forceLayout()
            keyClick(Qt.Key_End)
            compare(list.contentY, 0)
        }

        function test_clear_asks_first() {
            const main_column = findChild(content, "main_column")
            mouseClick(findChild(content, "clear_button"))
            const first = main_column.clear_popup
            tryVerify(() => first.opened)
            // Centred on the content below the 10 px inset, at its minimum size.
            compare(first.x, 200)
            compare(first.y, 145)
            compare(calls, [])
            // A second "Clear" leaves one popup.
            first.close()
            mouseClick(findChild(content, "clear_button"))
            const second = main_column.clear_popup
            tryVerify(() => second.opened)
            verify(first === null || !first.visible)
            mouseClick(findChild(second.contentItem, "no_button"))
            tryVerify(() => main_column.clear_popup === null || !main_column.clear_popup.visible)
            compare(calls, [])
            mouseClick(findChild(content, "clear_button"))
            const third = main_column.clear_popup
            tryVerify(() => third.opened)
            mouseClick(findChild(third.contentItem, "yes_button"))
            compare(calls, [["clear_cue_list"]])
            tryVerify(() => main_column.clear_popup === null || !main_column.clear_popup.visible)
        }

        // A text being typed is committed before the confirmation opens, not while rows go.
        function test_clear_commits_a_text_being_typed_first() {
            const field = findChild(table_rows()[0], "label_field")
            mouseClick(field)
            field.selectAll()
            keyClick(Qt.Key_X)
            mouseClick(findChild(content, "clear_button"))
            compare(calls, [["rename_cue", "Night Drive", 4, "x"]])
        }

        function test_import_and_export_raise_one_callback_each() {
            mouseClick(findChild(content, "import_button"))
            mouseClick(findChild(content, "export_button"))
            compare(calls, [["import_cue_list"], ["export_cue_list"]])
        }

        // Every edit of the second row names that row's track and cue.
        function test_edits_carry_the_rows_track_and_id() {
            const r = table_rows()[1]
            const type = (name, key) => {
                const field = findChild(r, name)
                mouseClick(field)
                field.selectAll()
                keyClick(key)
                keyClick(Qt.Key_Return)
            }
            type("label_field", Qt.Key_D)
            type("timecode_field", Qt.Key_1)
            type("beat_field", Qt.Key_2)
            mouseClick(findChild(r, "check_box"))
            mouseClick(findChild(r, "script_button"))
            mouseClick(findChild(r, "delete_cell"))
            compare(calls, [["rename_cue", "Dawn", 11, "d"], ["set_cue_timecode", "Dawn", 11, "1"],
                            ["set_cue_beat", "Dawn", 11, "2"], ["set_cue_beat_sync", "Dawn", 11, true],
                            ["edit_cue_script", "Dawn", 11, "Sun"], ["delete_cue", "Dawn", 11]])
        }

        // A beat the handler refuses leaves the rows as they were: the field shows the stored beat
        // again once the edit is over, not the typed text.
        function test_a_refused_beat_shows_the_stored_one_again() {
            const refuse = () => cues.set_rows([cue("Night Drive", 4, "Intro"), cue("Dawn", 11, "Sun")])
            content.set_cue_beat.connect(refuse)
            const field = findChild(table_rows()[1], "beat_field")
            mouseClick(field)
            field.selectAll()
            for (const key of [Qt.Key_2, Qt.Key_Comma, Qt.Key_5])
                keyClick(key)
            keyClick(Qt.Key_Return)
            mouseClick(findChild(table_rows()[0], "label_field"))
            content.set_cue_beat.disconnect(refuse)
            compare(calls, [["set_cue_beat", "Dawn", 11, "2,5"]])
            compare(findChild(table_rows()[1], "beat_field").text, "11.00")
        }

        function marked_labels() {
            return table_rows().filter((r) => String(r.color) === "#4e3e1e").map((r) => r.label_text)
        }

        function test_highlight_follows_its_cue() {
            content.highlighted_cue = 11
            compare(marked_labels(), ["Sun"])
            // A refill that puts another cue into its line keeps the mark on the cue.
            cues.set_rows([cue("Dawn", 2, "Early"), cue("Night Drive", 4, "Intro"), cue("Dawn", 11, "Sun")])
            compare(marked_labels(), ["Sun"])
            // The selection column stays away.
            compare(findChild(table_rows()[2], "selection_marker").item, null)
            // Gone with its cue.
            cues.set_rows([cue("Dawn", 2, "Early"), cue("Night Drive", 4, "Intro")])
            compare(marked_labels(), [])
        }

        function test_scroll_offset_is_read_and_set_through_the_content() {
            let many = []
            for (let i = 0; i < 40; ++i)
                many.push(cue("Night Drive", i, "c" + i))
            cues.set_rows(many)
            compare(content.cue_scroll_y, 0)
            verify(content.cue_view_height > 0)
            content.set_cue_scroll_y(-840)
            compare(content.cue_scroll_y, -840)
            content.set_cue_scroll_y(0)
            compare(content.cue_scroll_y, 0)
        }

        function test_window_frame_and_escape() {
            const w = window_component.createObject(top)
            compare(w.title, "Cue List")
            compare(w.minimumWidth, 600)
            compare(w.minimumHeight, 400)
            verify(!(w.flags & Qt.WindowStaysOnTopHint), "on top only with Float On Top")
            w.float_on_top = true
            verify(w.flags & Qt.WindowStaysOnTopHint)
            w.float_on_top = false
            verify(!(w.flags & Qt.WindowStaysOnTopHint))
            w.show()
            tryVerify(() => w.visible)
            w.contentItem.children[0].hide_requested()
            verify(!w.visible)
            w.destroy()
        }
    }
}
