import QtQuick
import QtTest
import Nembra.Ui
import Nembra.Controller

Item {
    id: window
    width: 1100
    height: 700

    CueTable { id: preview; x: 0; y: 0; width: 1000; height: 200 }

    CueRowModel { id: cues }
    QtObject {
        id: heard
        property var calls: []
    }
    CueTable {
        id: table
        y: 250
        width: 1000
        height: 240
        rows: cues
        onBeat_edited: (track, id, text) => heard.calls.push(["beat", track, id, text])
        onBeat_sync_toggled: (track, id, state) => heard.calls.push(["sync", track, id, state])
        onCue_selected: (id) => heard.calls.push(["selected", id])
        onDelete_clicked: (track, id) => heard.calls.push(["delete", track, id])
        onEdit_script_clicked: (track, id, label) => heard.calls.push(["script", track, id, label])
        onLabel_edited: (track, id, text) => heard.calls.push(["label", track, id, text])
        onTimecode_edited: (track, id, text) => heard.calls.push(["timecode", track, id, text])
    }

    TestCase {
        name: "CueTable"
        when: windowShown

        function cue(id, label, extra) {
            return Object.assign({ track: "Night Drive", id: id, label: label, timecode: "00:00:0" + id + ":00",
                                   beatgrid: id + ".0", beat_sync: false, time: id }, extra || {})
        }
        function base_rows() {
            return [cue(1, "Intro"), cue(2, "Drop"), cue(3, "Outro")]
        }

        function init() {
            window.forceActiveFocus()
            table.selectable = false
            table.show_tracks = false
            table.selected_cue = -1
            table.width = 1000
            cues.set_rows(base_rows())
            heard.calls = []
        }

        // The row views that exist now (the list builds the rows within reach of its view).
        function rows_of(t) {
            const list = findChild(t, "list")
            list.forceLayout()
            let out = []
            for (let i = 0; i < list.count; ++i) {
                const item = list.itemAtIndex(i)
                if (item)
                    out.push(item)
            }
            return out
        }

        function cell_spans(item, names) {
            return names.map((n) => { const c = findChild(item, n); return [c.x, c.width] })
        }

        function test_unbound_table_shows_the_preview_rows() {
            const rows = rows_of(preview)
            compare(rows.map((r) => [r.label_text, r.timecode_text, r.beat_text, r.beat_sync]),
                    [["Cue 1", "00:00:00:00", "1.0", false], ["Cue 2", "00:05:00:00", "2.0", true],
                     ["Cue 3", "00:10:00:00", "3.0", false]])
        }

        function test_row_geometry_data() {
            return [
                { tag: "not selectable", selectable: false,
                  cells: [[0, 50], [50, 300], [350, 250], [600, 180], [780, 120], [900, 100]] },
                { tag: "selectable", selectable: true,
                  cells: [[40, 48], [88, 288], [376, 240], [616, 172.8], [788.8, 115.2], [904, 96]] }
            ]
        }

        // The cells of a row and the header's titles stand on the same fractions of the width.
        function test_row_geometry(row) {
            table.selectable = row.selectable
            const r = rows_of(table)[0]
            const got = cell_spans(r, ["delete_cell", "label_cell", "timecode_cell", "beat_cell", "beat_sync_cell",
                                       "script_cell"])
            for (let i = 0; i < got.length; ++i) {
                fuzzyCompare(got[i][0], row.cells[i][0], 1e-6)
                fuzzyCompare(got[i][1], row.cells[i][1], 1e-6)
            }
            compare(r.height, 40)
            compare(findChild(r, "selection_marker").item !== null, row.selectable)
            const header = findChild(table, "header")
            const titles = cell_spans(header, ["label_title", "timecode_title", "beat_title", "beat_sync_title",
                                               "script_title"])
            compare(titles, got.slice(1))
            const seps = (item) => [1, 2, 3, 4].map((i) => findChild(item, "separator" + i).x)
            compare(seps(header), seps(r))
            // The box sits in the middle of its cell.
            const box = findChild(r, "check_box")
            fuzzyCompare(box.x + 9, got[4][1] / 2, 1e-6)
        }

        function test_list_scrolls_only_past_five_rows() {
            const list = findChild(table, "list")
            cues.set_rows([cue(1, "a"), cue(2, "b"), cue(3, "c"), cue(4, "d"), cue(5, "e")])
            list.forceLayout()
            compare(list.contentHeight, 200)
            compare(findChild(table, "scroll_bar").needed, false)
            cues.set_rows([cue(1, "a"), cue(2, "b"), cue(3, "c"), cue(4, "d"), cue(5, "e"), cue(6, "f")])
            list.forceLayout()
            compare(findChild(table, "scroll_bar").scroll_range, 40)
            cues.set_rows([])
            compare(rows_of(table).length, 0)
            compare(list.contentHeight, 0)
        }

        // Rows below the view show as a faint thumb before anyone scrolls; the wheel reaches them.
        function test_hidden_rows_show_the_thumb_and_the_wheel_reaches_them() {
            const list = findChild(table, "list"), bar = findChild(table, "scroll_bar")
            const rows = []
            for (let i = 1; i <= 9; ++i)
                rows.push(cue(i, "Cue " + i))
            cues.set_rows(rows)
            list.forceLayout()
            tryCompare(bar, "recently_scrolled", false, 1500)
            const thumb = findChild(bar, "thumb")
            verify(thumb !== null)
            wait(300)  // past the fade
            verify(thumb.parent.opacity > 0.3, "no thumb at rest")
            mouseWheel(list, 500, 100, 0, -120)
            tryVerify(() => list.contentY > 0, 1000, "the wheel did not scroll")
            verify(bar.thumb_position > 0)
            list.contentY = 0
            cues.set_rows(base_rows())
            list.forceLayout()
            compare(bar.needed, false)
            tryVerify(() => findChild(bar, "thumb") === null, 500, "rows that fit: no thumb")
        }

        // Callbacks read the cue from the row when they fire: after a refill moved another cue into
        // the line, they name that cue.
        // Cues of several tracks: each row names its track before its label, which keeps its edits.
        function test_rows_name_their_tracks_when_asked() {
            cues.set_rows([cue(1, "Intro"), cue(9, "Moved in", { track: "Other Track" })])
            for (const r of rows_of(table))
                verify(!findChild(r, "track_text").visible)
            compare(findChild(table, "label_title").text, "Label")
            table.show_tracks = true
            const rows = rows_of(table)
            compare(rows.map((r) => findChild(r, "track_text").text), ["Night Drive", "Other Track"])
            compare(findChild(table, "label_title").text, "Track \u00b7 Label")
            const track = findChild(rows[1], "track_text")
            const field = findChild(rows[1], "label_field")
            verify(track.visible)
            verify(field.x >= track.x + track.width, "the label field stands right of the track")
            mouseClick(field)
            field.selectAll()
            keyClick(Qt.Key_Z)
            keyClick(Qt.Key_Return)
            compare(heard.calls, [["label", "Other Track", 9, "z"]])
        }

        function test_callbacks_carry_the_rows_current_cue() {
            cues.set_rows([cue(1, "Intro"), cue(9, "Moved in", { track: "Other Track" }), cue(3, "Outro")])
            const r = rows_of(table)[1]
            mouseClick(findChild(r, "delete_cell"))
            mouseClick(findChild(r, "script_button"))
            mouseClick(findChild(r, "check_box"))
            const beat = findChild(r, "beat_field")
            mouseClick(beat)
            beat.selectAll()
            keyClick(Qt.Key_7)
            keyClick(Qt.Key_Return)
            const tc = findChild(r, "timecode_field")
            mouseClick(tc)
            tc.selectAll()
            keyClick(Qt.Key_X)
            keyClick(Qt.Key_Tab)
            compare(heard.calls, [["delete", "Other Track", 9], ["script", "Other Track", 9, "Moved in"],
                                  ["sync", "Other Track", 9, true], ["beat", "Other Track", 9, "7"],
                                  ["timecode", "Other Track", 9, "x"]])
        }

        // Text typed for one cue goes to that cue: a cue recorded before it moves its line along
        // with it, and a refill that puts another cue into its line (rows in another order)
        // before the edit committed leaves it to the cue it was typed for.
        function test_edit_in_progress_keeps_its_cue() {
            const r = rows_of(table)[1]
            const label = findChild(r, "label_field")
            mouseClick(label)
            label.selectAll()
            keyClick(Qt.Key_B)
            cues.set_rows([cue(1, "Intro"), cue(5, "Rec Cue"), cue(2, "Drop"), cue(3, "Outro")])
            verify(rows_of(table)[2] === r, "the line went with its cue")
            compare(label.text, "b")
            verify(label.activeFocus)
            cues.set_rows([cue(1, "Intro"), cue(5, "Rec Cue"), cue(3, "Outro"), cue(2, "Drop")])
            compare(r.label_text, "Outro")
            compare(label.text, "b")
            keyClick(Qt.Key_Return)
            compare(heard.calls, [["label", "Night Drive", 2, "b"]])
            // The next edit in that line is the cue it shows now.
            label.selectAll()
            keyClick(Qt.Key_C)
            keyClick(Qt.Key_Return)
            compare(heard.calls[1], ["label", "Night Drive", 3, "c"])
        }

        // A refill that changes one row keeps every row's instance and the typed text of the focused field.
        function test_refill_updates_rows_in_place() {
            const before = rows_of(table)
            const label = findChild(before[1], "label_field")
            mouseClick(label)
            label.selectAll()
            keyClick(Qt.Key_N)
            keyClick(Qt.Key_E)
            cues.set_rows([cue(1, "Intro"), cue(2, "Renamed elsewhere"), cue(3, "Outro", { timecode: "00:09:00:00" })])
            const after = rows_of(table)
            compare(after.length, 3)
            for (let i = 0; i < 3; ++i)
                verify(after[i] === before[i], "row " + i + " kept")
            compare(label.text, "ne")
            verify(label.activeFocus)
            compare(findChild(after[2], "timecode_field").text, "00:09:00:00")
            cues.set_rows([cue(1, "Intro"), cue(2, "Renamed elsewhere"), cue(3, "Outro"), cue(4, "New")])
            verify(rows_of(table)[2] === before[2])
            compare(rows_of(table).length, 4)
        }

        // Rows are built or taken again as they scroll into reach; an edit in progress commits
        // before its row goes.
        function test_edit_commits_before_its_row_goes_away() {
            let many = []
            for (let i = 1; i <= 200; ++i)
                many.push(cue(i, "Cue " + i))
            cues.set_rows(many)
            const list = findChild(table, "list")
            verify(rows_of(table).length < 200)
            const label = findChild(rows_of(table)[0], "label_field")
            mouseClick(label)
            label.selectAll()
            keyClick(Qt.Key_Q)
            const built = rows_of(table)
            // Scrolled as a wheel does, a few rows at a time, to the end.
            while (!list.atYEnd) {
                list.contentY = Math.min(list.contentY + 120, list.contentHeight - list.height)
                list.forceLayout()
            }
            tryCompare(heard, "calls", [["label", "Night Drive", 1, "q"]])
            compare(rows_of(table)[rows_of(table).length - 1].label_text, "Cue 200")
            // The lines are taken again for the rows that came into reach; the keys left with the
            // row, and a line taken for another cue shows that cue's texts.
            verify(rows_of(table).some((row) => built.indexOf(row) >= 0))
            verify(!label.activeFocus)
            // A line put aside is hidden; taken again, it shows.
            for (const row of rows_of(table)) {
                verify(row.visible, row.label_text)
                compare(findChild(row, "label_field").text, row.label_text)
            }
            list.positionViewAtBeginning()
            compare(findChild(rows_of(table)[0], "label_field").text, "Cue 1")
            verify(rows_of(table).length < 200)
            // A removed row commits too.
            list.positionViewAtBeginning()
            const first = findChild(rows_of(table)[0], "beat_field")
            mouseClick(first)
            first.selectAll()
            keyClick(Qt.Key_5)
            cues.set_rows([])
            tryVerify(() => heard.calls.length === 2)
            compare(heard.calls[1], ["beat", "Night Drive", 1, "5"])
        }

        function test_focused_row_scrolls_into_view() {
            let many = []
            for (let i = 1; i <= 20; ++i)
                many.push(cue(i, "Cue " + i))
            cues.set_rows(many)
            const list = findChild(table, "list")
            const row = rows_of(table)[7]
            verify(row.y + row.height > list.contentY + list.height)
            findChild(row, "timecode_field").forceActiveFocus(Qt.TabFocusReason)
            compare(list.contentY, 8 * 40 - list.height)
            findChild(rows_of(table)[0], "check_box").forceActiveFocus(Qt.TabFocusReason)
            compare(list.contentY, 0)
        }

        function test_selection() {
            table.selectable = true
            cues.set_rows([cue(1, "Intro"), cue(2, "Drop"), cue(2, "Same id", { track: "Other" }), cue(3, "Outro")])
            const rows = rows_of(table)
            const marker = (i) => findChild(rows[i], "selection_marker")
            const shown = () => rows.map((r) => r.selected)
            mouseClick(marker(1))
            compare(table.selected_cue, 2)
            compare(shown(), [false, true, true, false])
            compare(String(rows[1].color), "#4e3e1e")
            compare(String(marker(2).item.color), "#c88c32")
            compare(String(rows[0].color), "#323232")
            mouseClick(marker(3))
            compare(shown(), [false, false, false, true])
            mouseClick(marker(3))
            compare(table.selected_cue, -1)
            compare(shown(), [false, false, false, false])
            compare(heard.calls, [["selected", 2], ["selected", 3], ["selected", -1]])
            // Not selectable: nothing is highlighted, whatever selected_cue holds.
            table.selected_cue = 1
            table.selectable = false
            compare(shown(), [false, false, false, false])
            compare(marker(0).item, null)
        }
    }
}
