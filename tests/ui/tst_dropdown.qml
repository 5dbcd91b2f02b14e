import QtQuick
import QtTest
import Nembra.Ui

Item {
    id: window
    width: 800
    height: 1000

    Dropdown { id: top_box; x: 20; y: 20; width: 200; height: 30 }
    Dropdown { id: low_box; x: 300; y: 900; width: 60; height: 30; popup_min_width: 80 }
    Dropdown { id: tip_box; x: 20; y: 300; width: 200; height: 30; tooltip: "Click to select a data source" }
    Dropdown { id: tip_box2; x: 220; y: 300; width: 200; height: 30; tooltip: "Second" }
    SignalSpy { id: selected; target: top_box; signalName: "selected" }
    SignalSpy { id: low_selected; target: low_box; signalName: "selected" }

    // A small window with more entries than it can show: one box with more room below, one with
    // more room above.
    Window {
        id: small_window
        width: 320
        height: 300
        visible: true
        Dropdown { id: high_box; x: 20; y: 60; width: 200; height: 30 }
        Dropdown { id: deep_box; x: 20; y: 220; width: 200; height: 30 }
    }
    SignalSpy { id: high_selected; target: high_box; signalName: "selected" }
    SignalSpy { id: deep_selected; target: deep_box; signalName: "selected" }

    // An owner that binds the box to its own value, as the mixer dropdowns do.
    QtObject {
        id: program
        property int choice: 1
        property bool writes_back: true
        property var seen: []
    }
    Dropdown {
        id: bound_box
        x: 500; y: 20; width: 200; height: 30
        current_index: program.choice
        onSelected: (index) => {
            program.seen.push([index, current_index])
            if (program.writes_back)
                program.choice = index
        }
    }

    TestCase {
        name: "Dropdown"
        when: windowShown

        function init() {
            for (const box of [top_box, low_box, high_box, deep_box]) {
                box.model = ["Option 1", "Option 2", "Option 3"]
                box.current_index = 0
                box.update_index_on_select = true
                if (box.list_popup)
                    box.list_popup.close()
            }
            selected.clear()
            low_selected.clear()
            high_selected.clear()
            deep_selected.clear()
            mouseMove(window, 700, 700)
        }

        function entries(n) {
            const out = []
            for (let i = 0; i < n; ++i)
                out.push("Entry " + i)
            return out
        }

        function open_rows(box) {
            box.open_list()
            const list = box.list_popup
            tryVerify(() => list.opened)
            return findChild(list.contentItem, "dropdown_rows")
        }

        // The built rows that show.
        function built_rows(rows) {
            const out = []
            const all = rows.contentItem.children
            for (let i = 0; i < all.length; ++i)
                if (all[i].objectName === "dropdown_row" && all[i].visible)
                    out.push(all[i])
            return out
        }

        function row_of(rows, index) {
            return built_rows(rows).find(r => r.index === index) || null
        }

        function fully_in_view(rows, index) {
            const row = row_of(rows, index)
            if (!row)
                return false
            const y = row.mapToItem(rows, 0, 0).y
            return y >= -0.5 && y + row.height <= rows.height + 0.5
        }

        function settle(rows) {
            tryCompare(rows, "moving", false, 3000)
        }

        // One gesture towards the list's top (up) or bottom (down).
        function gesture(rows, how, down) {
            if (how === "wheel") {
                mouseWheel(rows, 100, rows.height / 2, 0, down ? -120 : 120)
            } else if (how === "drag") {
                const from = down ? rows.height - 10 : 10
                const to = down ? 10 : rows.height - 10
                mousePress(rows, 100, from)
                for (let i = 1; i <= 8; ++i)
                    mouseMove(rows, 100, from + (to - from) * i / 8, 10, Qt.LeftButton)
                mouseRelease(rows, 100, to, Qt.LeftButton, Qt.NoModifier, 10)
            } else {
                const bar = findChild(rows.parent, "dropdown_scroll_bar")
                const grab = bar.thumb_position + bar.thumb_length / 2
                const end = down ? bar.height + 40 : -40
                mousePress(bar, bar.width - 4, grab)
                for (let i = 1; i <= 6; ++i)
                    mouseMove(bar, bar.width - 4, grab + (end - grab) * i / 6, -1, Qt.LeftButton)
                mouseRelease(bar, bar.width - 4, end)
            }
            settle(rows)
        }

        function test_long_list_fits_and_scrolls_data() {
            const rows = []
            for (const box of ["high", "deep"])
                for (const how of ["wheel", "drag", "bar"])
                    for (const target of ["first", "last"])
                        rows.push({ tag: box + " box, " + how + " to the " + target, box: box, how: how,
                                    target: target })
            return rows
        }

        function test_long_list_fits_and_scrolls(row) {
            const box = row.box === "high" ? high_box : deep_box
            const spy = row.box === "high" ? high_selected : deep_selected
            box.model = entries(40)
            // The list opens at the chosen entry, the far end from the one to reach.
            box.current_index = row.target === "first" ? 39 : 0
            spy.clear()
            const rows = open_rows(box)
            const list = box.list_popup
            // Inside the window, on the side with more room: 210 px below the high box, 220 above
            // the deep one.
            const top = list.contentItem.mapToItem(null, 0, 0).y
            verify(top >= 0, "list top at " + top)
            verify(top + list.height <= small_window.height, "list bottom at " + (top + list.height))
            compare(box.opens_upward, row.box === "deep")
            compare(list.height, row.box === "high" ? 210 : 220)
            verify(rows !== null)
            verify(fully_in_view(rows, box.current_index), "the chosen entry shows at the opening")
            const want = row.target === "first" ? 0 : 39
            for (let i = 0; i < 40 && !fully_in_view(rows, want); ++i)
                gesture(rows, row.how, want === 39)
            verify(fully_in_view(rows, want), "entry " + want + " scrolled into view")
            compare(spy.count, 0)
            // Only the rows in view are built.
            verify(built_rows(rows).length <= Math.ceil(rows.height / 30) + 1, built_rows(rows).length + " rows built")
            const target = row_of(rows, want)
            mousePress(target, 60, 15)
            mouseRelease(target, 60, 15)
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], want)
            compare(box.current_index, want)
            compare(box.list_popup, null)
        }

        function test_short_list_needs_no_scrolling() {
            high_box.model = entries(5)
            high_box.current_index = 0
            const rows = open_rows(high_box)
            compare(high_box.list_popup.height, 150)
            compare(built_rows(rows).length, 5)
            compare(findChild(rows.parent, "dropdown_scroll_bar").needed, false)
            high_box.list_popup.close()
        }

        // The keys move a highlighted row from the chosen one; moving past the rows in view
        // scrolls; Return or Space picks it and Escape closes without a choice.
        function test_keys_data() {
            return [
                { tag: "down past the bottom", start: -1, keys: Array(70).fill(Qt.Key_Down), pick: Qt.Key_Return, want: 59 },
                { tag: "up past the top", start: 50, keys: Array(30).fill(Qt.Key_Up), pick: Qt.Key_Return, want: 20 },
                { tag: "down then up", start: 10, keys: [Qt.Key_Down, Qt.Key_Down, Qt.Key_Up], pick: Qt.Key_Space, want: 11 },
                { tag: "up at the first entry stays", start: 0, keys: [Qt.Key_Up], pick: Qt.Key_Enter, want: 0 },
                { tag: "escape chooses nothing", start: 5, keys: [Qt.Key_Down], pick: Qt.Key_Escape, want: -1 }
            ]
        }

        function test_keys(row) {
            top_box.model = entries(60)
            top_box.current_index = row.start
            const rows = open_rows(top_box)
            // 950 px below the box: 31 rows of 60 in view.
            compare(top_box.list_popup.height, 950)
            if (row.start >= 0)
                verify(fully_in_view(rows, row.start), "the chosen entry shows at the opening")
            for (const k of row.keys)
                keyClick(k)
            const reached = row.want >= 0 ? row.want : row.start + 1
            verify(fully_in_view(rows, reached), "entry " + reached + " in view")
            verify(row_of(rows, reached).highlighted)
            keyClick(row.pick)
            tryCompare(top_box, "list_popup", null)
            if (row.want < 0) {
                compare(selected.count, 0)
                compare(top_box.current_index, row.start)
            } else {
                compare(selected.count, 1)
                compare(selected.signalArguments[0][0], row.want)
            }
        }

        function test_shown_text_data() {
            return [
                { tag: "default shows the first option", index: 0, fallback: "", want: "Option 1" },
                { tag: "negative index shows the fallback", index: -1, fallback: "none", want: "none" },
                { tag: "index past the end shows the fallback", index: 3, fallback: "", want: "" }
            ]
        }

        function test_shown_text(row) {
            top_box.current_index = row.index
            top_box.fallback_text = row.fallback
            compare(findChild(top_box, "value_text").text, row.want)
            top_box.fallback_text = ""
        }

        function test_opens_below_and_reports_the_choice() {
            mouseClick(top_box)
            const list = top_box.list_popup
            verify(list.opened)
            compare(top_box.opens_upward, false)
            compare(list.y, 30)
            compare(list.width, 200)
            compare(list.height, 90)
            mouseClick(top_box, 50, 30 + 2 * 30 + 15)
            compare(selected.count, 1)
            compare(selected.signalArguments[0][0], 2)
            compare(top_box.current_index, 2)
            compare(top_box.list_popup, null)
        }

        function test_opens_upward_near_the_window_bottom() {
            // 900 + 30 + 3 * 30 > 1000, the height of the test window
            mouseClick(low_box)
            const list = low_box.list_popup
            compare(low_box.opens_upward, true)
            compare(list.y, -90)
            compare(list.width, 80)
            mouseClick(low_box, 10, -90 + 15)
            compare(low_selected.signalArguments[0][0], 0)
        }

        function test_offsets_move_the_list() {
            top_box.popup_x_offset = 10
            top_box.popup_y_offset = 4
            mouseClick(top_box)
            compare(top_box.list_popup.x, 10)
            compare(top_box.list_popup.y, 34)
            top_box.list_popup.close()
            top_box.popup_x_offset = 0
            top_box.popup_y_offset = 0
        }

        // The dropdown's own window decides, not a height shared by every window.
        function test_window_height_decides() {
            const window = low_box.Window.window
            const before = window.height
            window.height = 2000
            tryCompare(window, "height", 2000)
            mouseClick(low_box)
            compare(low_box.opens_upward, false)
            low_box.list_popup.close()
            window.height = before
            tryCompare(window, "height", before)
        }

        function test_owner_binding_survives_a_choice_data() {
            return [
                { tag: "owner takes the choice", writes_back: true, after_choice: 2 },
                { tag: "owner keeps its value", writes_back: false, after_choice: 1 }
            ]
        }

        function test_owner_binding_survives_a_choice(row) {
            program.choice = 1
            program.writes_back = row.writes_back
            program.seen = []
            mouseClick(bound_box)
            mouseClick(bound_box, 50, 30 + 2 * 30 + 15)
            // The handler already reads the chosen row.
            compare(program.seen, [[2, 2]])
            compare(bound_box.current_index, row.after_choice)
            // The program moves the box afterwards.
            program.choice = 0
            compare(bound_box.current_index, 0)
            compare(findChild(bound_box, "value_text").text, "Option 1")
            program.choice = 1
            compare(bound_box.current_index, 1)
        }

        function test_choice_without_index_update() {
            top_box.update_index_on_select = false
            mouseClick(top_box)
            mouseClick(top_box, 50, 30 + 30 + 15)
            compare(selected.signalArguments[0][0], 1)
            compare(top_box.current_index, 0)
            compare(findChild(top_box, "value_text").text, "Option 1")
        }

        function test_empty_model_opens_an_empty_list() {
            top_box.model = []
            mouseClick(top_box)
            compare(top_box.list_popup.height, 0)
            compare(findChild(top_box, "value_text").text, "")
        }

        function test_one_list_at_a_time() {
            top_box.open_list()
            const first = top_box.list_popup
            top_box.open_list()
            verify(top_box.list_popup !== first)
            tryVerify(() => first === null || !first.opened)
        }

        function test_long_choice_is_elided_and_indicator_stays() {
            top_box.model = ["A choice that is far too long to fit into a two hundred pixel box at all"]
            const text = findChild(top_box, "value_text")
            verify(text.truncated)
            const indicator = findChild(top_box, "indicator")
            compare(indicator.x + indicator.width, 195)
        }

        function test_no_tooltip_part_without_text() {
            compare(findChild(top_box, "tooltip_part").item, null)
        }

        function test_tooltip_shows_after_rest_below_the_pointer() {
            const part = findChild(tip_box, "tooltip_part").item
            mouseMove(tip_box, 40, 10)
            mouseMove(tip_box, 50, 12)
            wait(300)
            compare(part.shown, false)
            tryCompare(part, "shown", true, 1000)
            compare(part.tip.x, 50)
            compare(part.tip.y, 20)
            // Resting longer never closes it by itself.
            wait(800)
            compare(part.shown, true)
            // A click on the box opens the list, and the tip goes while the list is open, also
            // when the pointer rests on the box again.
            mouseClick(tip_box, 50, 12)
            compare(findChild(tip_box, "tooltip_part").item, null)
            mouseMove(tip_box, 52, 12)
            wait(800)
            compare(findChild(tip_box, "tooltip_part").item, null)
            // Closed, the box offers its tip again.
            tip_box.list_popup.close()
            const again = findChild(tip_box, "tooltip_part").item
            verify(again !== null)
            mouseMove(tip_box, 54, 12)
            tryCompare(again, "shown", true, 1000)
            mouseMove(window, 700, 700)
            compare(again.shown, false)
        }

        function test_tooltip_never_opens_for_a_short_visit() {
            const part = findChild(tip_box, "tooltip_part").item
            mouseMove(tip_box, 40, 10)
            wait(200)
            mouseMove(window, 700, 700)
            wait(500)
            compare(part.shown, false)
        }

        function test_moving_to_the_next_box_hides_the_first_tip() {
            const first = findChild(tip_box, "tooltip_part").item
            const second = findChild(tip_box2, "tooltip_part").item
            mouseMove(tip_box, 40, 10)
            tryCompare(first, "shown", true, 1000)
            mouseMove(tip_box2, 40, 10)
            compare(first.shown, false)
            compare(second.shown, false)
            tryCompare(second, "shown", true, 1000)
            mouseMove(window, 700, 700)
        }
    }
}
