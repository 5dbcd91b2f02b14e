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
            for (const box of [top_box, low_box]) {
                box.model = ["Option 1", "Option 2", "Option 3"]
                box.current_index = 0
                box.update_index_on_select = true
                if (box.list_popup)
                    box.list_popup.close()
            }
            selected.clear()
            low_selected.clear()
            mouseMove(window, 700, 700)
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
            // A click on the box opens the list but does not close the tip.
            mouseClick(tip_box, 50, 12)
            compare(part.shown, true)
            tip_box.list_popup.close()
            mouseMove(window, 700, 700)
            compare(part.shown, false)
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
