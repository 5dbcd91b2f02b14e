import QtQuick
import QtTest
import Nembra.Ui
import "../../ui/node_editor/NodeSearchMath.js" as NodeSearchMath

// The default script editor window's size: the graph view sits under the window's toolbar.
Item {
    id: top
    width: 700
    height: 500

    readonly property string long_help: "A long help text. ".repeat(60)

    // A small catalogue: three groups, enough entries to scroll the list.
    readonly property var catalogue: {
        const items = []
        for (let i = 0; i < 12; ++i)
            items.push({ group: "Events", label: "On event " + i, help: "Runs on event " + i })
        items.push({ group: "Output", label: "OSC send", help: "Sends an OSC message" })
        items.push({ group: "Output", label: "MIDI note", help: long_help })
        for (let i = 0; i < 10; ++i)
            items.push({ group: "Math", label: "Math " + i, help: "Computes " + i })
        return items
    }

    // The handlers as recorded calls; search and step do what the node editor's handlers do.
    QtObject {
        id: stub
        property var calls: []
        property ListModel node_model: ListModel {}
        property ListModel wire_model: ListModel {}
        function rec(name, args) { calls.push([name].concat(Array.prototype.slice.call(args))) }
        function named(name) { return calls.filter(c => c[0] === name) }
        function search_changed(text) {
            rec("search_changed", arguments)
            const q = text.trim().toLowerCase()
            results.clear()
            let group = ""
            let first = -1
            top.catalogue.forEach((item, i) => {
                if (q !== "" && !item.label.toLowerCase().includes(q) && !item.group.toLowerCase().includes(q)
                        && !item.help.toLowerCase().includes(q))
                    return
                if (item.group !== group) {
                    results.append({ label: item.group, description: "", catalogue_index: -1 })
                    group = item.group
                }
                if (first < 0)
                    first = results.count
                results.append({ label: item.label, description: item.help, catalogue_index: i })
            })
            graph.search_highlight = first
        }
        function search_step(step) {
            rec("search_step", arguments)
            for (let i = graph.search_highlight + Math.sign(step); i >= 0 && i < results.count; i += Math.sign(step)) {
                if (results.get(i).catalogue_index >= 0) {
                    graph.search_highlight = i
                    return
                }
            }
        }
        function add_node(index, x, y) { rec("add_node", arguments) }
        function delete_selection() { rec("delete_selection", arguments) }
        function node_rect() {}
        function pin_geometry() {}
        function node_removed() {}
        function pin_removed() {}
        function focus_graph() {}
        function wire_shape() { return { path: "", x: 0, y: 0, width: 0, height: 0 } }
        function pin_near() { return 0 }
        function wire_path() { return "" }
        function view_style() {}
        function set_view() {}
        function view_changed() {}
        function wire_at() { return -1 }
        function band_selected() {}
    }
    ListModel { id: results }

    NodeGraphView {
        id: graph
        y: 150
        width: 700
        height: 340
        bridge: stub
        search_results: results
    }

    TestCase {
        name: "NodeSearchPopup"
        when: windowShown

        function init() {
            graph.editable = true
            graph.zoom = 1
            graph.pan_x = 0
            graph.pan_y = 0
            graph.focus_graph()
            mouseMove(top, 690, 5)
            stub.calls = []
        }
        function cleanup() {
            if (popup())
                popup().close()
            wait(0)
        }
        function popup() { return graph.search_popup }
        function part(name) { return findChild(popup().contentItem, name) }
        function open_at(cx, cy) {
            graph.open_node_search(cx, cy)
            tryVerify(() => popup() && popup().opened)
        }
        function shown_rows() {
            const out = []
            for (let i = 0; i < results.count; ++i)
                out.push(results.get(i).label)
            return out
        }
        function row_point(row) {
            const r = findChild(part("search_list"), "search_row_" + row)
            return r.mapToItem(top, 40, 11)
        }

        function test_tab_opens_an_empty_search_with_the_full_list_and_the_first_help() {
            keyClick(Qt.Key_Tab)
            tryVerify(() => popup() && popup().opened)
            compare(stub.named("search_changed"), [["search_changed", ""]])
            const hint = part("search_placeholder")
            verify(hint.visible)
            compare(hint.text, "Search nodes\u2026")
            verify(part("search_field").activeFocus)
            compare(results.count, 3 + top.catalogue.length)
            compare(graph.search_highlight, 1)
            compare(part("search_list").contentY, 0)
            compare(part("description_text").text, "Runs on event 0")
        }

        function test_typing_refilters_and_emptying_brings_the_hint_back() {
            open_at(100, 100)
            keyClick("o")
            keyClick("s")
            keyClick("c")
            compare(stub.named("search_changed").map(c => c[1]), ["", "o", "os", "osc"])
            compare(shown_rows(), ["Output", "OSC send"])
            verify(!part("search_placeholder").visible)
            compare(part("description_text").text, "Sends an OSC message")
            for (let i = 0; i < 3; ++i)
                keyClick(Qt.Key_Backspace)
            compare(stub.named("search_changed").slice(-1), [["search_changed", ""]])
            verify(part("search_placeholder").visible)
            compare(results.count, 3 + top.catalogue.length)
        }

        function test_arrow_keys_step_through_the_handlers_without_typing_data() {
            return [
                { tag: "Down from the first entry", start: 1, key: Qt.Key_Down, step: 1, expected: 2 },
                { tag: "Up at the first entry stops", start: 1, key: Qt.Key_Up, step: -1, expected: 1 },
                { tag: "Down over a heading", start: 12, key: Qt.Key_Down, step: 1, expected: 14 },
                { tag: "Up over a heading", start: 14, key: Qt.Key_Up, step: -1, expected: 12 },
                { tag: "Down at the last entry stops", start: 3 + 23, key: Qt.Key_Down, step: 1, expected: 3 + 23 },
            ]
        }
        function test_arrow_keys_step_through_the_handlers_without_typing(data) {
            open_at(100, 100)
            graph.search_highlight = data.start
            keyClick(data.key)
            compare(stub.named("search_step"), [["search_step", data.step]])
            compare(graph.search_highlight, data.expected)
            compare(part("search_field").text, "")
        }

        function test_the_highlighted_row_stays_in_view_data() {
            // 14 whole rows show with a short description (list 322 px high).
            return [
                { tag: "below the list: its bottom at the list's bottom", from: 1, to: 20, offset: 0,
                  expected: 22 * 21 - 322 },
                { tag: "above the list: its top at the list's top", from: 20, to: 2, offset: 22 * 21 - 322, expected: 44 },
                { tag: "inside: the list stays", from: 1, to: 5, offset: 0, expected: 0 },
                { tag: "no highlight: the list stays", from: 1, to: -1, offset: 30, expected: 30 },
            ]
        }
        function test_the_highlighted_row_stays_in_view(data) {
            open_at(100, 100)
            const list = part("search_list")
            compare(list.height, 322)
            graph.search_highlight = data.from
            list.contentY = data.offset
            graph.search_highlight = data.to
            compare(list.contentY, data.expected)
        }

        // Through the shared scroll bar: a notch moves the desktop's lines of one row each and stops
        // at the ends; a list that fits takes no part in the wheel.
        function test_the_wheel_scrolls_the_list_a_row_a_line() {
            open_at(100, 100)
            const list = part("search_list")
            const bar = part("search_scroll_bar")
            const step = Qt.styleHints.wheelScrollLines * NodeSearchMath.ROW_HEIGHT
            const p = list.mapToItem(top, 100, 100)
            verify(bar.needed)
            mouseWheel(top, p.x, p.y, 0, -120)
            compare(list.contentY, step)
            compare(bar.scroll_offset, -step)
            mouseWheel(top, p.x, p.y, 0, 120)
            compare(list.contentY, 0)
            mouseWheel(top, p.x, p.y, 0, -2400)
            compare(list.contentY, 27 * 22 - 322)
            mouseWheel(top, p.x, p.y, 0, 2400)
            compare(list.contentY, 0)
            keyClick("o")
            keyClick("s")
            keyClick("c")
            tryVerify(() => !bar.needed)
            mouseWheel(top, p.x, p.y - 80, 0, -120)
            compare(list.contentY, 0)
        }

        function test_a_long_description_takes_150_px_and_scrolls_back_on_each_move() {
            open_at(100, 100)
            const box = part("description_box")
            compare(box.height, 46)
            graph.search_highlight = 15  // "MIDI note", the long help
            compare(box.height, 150)
            compare(part("search_list").height, 218)
            const area = part("description_text").parent.parent
            verify(area.contentHeight > 150)
            area.contentY = 40
            keyClick(Qt.Key_Up)
            compare(area.contentY, 0)
            compare(box.height, 46)
        }

        function test_return_and_a_click_add_exactly_that_entry_at_the_opening_point_data() {
            return [
                { tag: "Return", how: "return", row: 1, index: 0 },
                { tag: "Return on a moved highlight", how: "return", row: 14, index: 12 },
                { tag: "a click over another highlight", how: "click", row: 5, index: 4 },
            ]
        }
        function test_return_and_a_click_add_exactly_that_entry_at_the_opening_point(data) {
            graph.zoom = 2
            graph.pan_x = 10
            graph.pan_y = 20
            open_at(110, 80)
            if (data.how === "return") {
                graph.search_highlight = data.row
                keyClick(Qt.Key_Return)
            } else {
                const p = row_point(data.row)
                mouseClick(top, p.x, p.y)
            }
            compare(stub.named("add_node"), [["add_node", data.index, 50, 30]])
            tryVerify(() => !popup())
        }

        function test_hovering_an_entry_highlights_it_and_a_heading_changes_nothing() {
            open_at(100, 100)
            let p = row_point(0)
            mouseMove(top, p.x, p.y)
            compare(graph.search_highlight, 1)
            p = row_point(4)
            mouseMove(top, p.x, p.y)
            compare(graph.search_highlight, 4)
            p = row_point(13)
            mouseMove(top, p.x, p.y)
            compare(graph.search_highlight, 4, "the Output heading")
        }

        function test_a_popup_under_the_resting_pointer_keeps_the_first_entry() {
            // Near the right edge the popup moves left, under the pointer.
            const at = graph.canvas.mapToItem(top, 600, 150)
            mouseMove(top, at.x, at.y)
            keyClick(Qt.Key_Tab)
            tryVerify(() => popup() && popup().opened)
            wait(50)
            compare(graph.search_highlight, 1)
            mouseMove(top, at.x, at.y + 1)
            verify(graph.search_highlight > 1, "a real move highlights the row under the pointer")
        }

        function test_closing_adds_nothing_data() {
            return [
                { tag: "Escape", how: "escape" },
                { tag: "a press outside", how: "outside" },
                { tag: "Return with no match", how: "no match" },
                { tag: "Return on a heading", how: "heading" },
            ]
        }
        function test_closing_adds_nothing(data) {
            open_at(100, 100)
            if (data.how === "escape") {
                keyClick(Qt.Key_Escape)
            } else if (data.how === "outside") {
                mousePress(top, 600, 400)
                mouseRelease(top, 600, 400)
            } else {
                if (data.how === "no match") {
                    keyClick("q")
                    keyClick("q")
                    compare(results.count, 0)
                    compare(graph.search_highlight, -1)
                    compare(part("description_box").height, 46)
                } else {
                    graph.search_highlight = 0
                }
                keyClick(Qt.Key_Return)
            }
            tryVerify(() => !popup())
            compare(stub.named("add_node"), [])
        }

        function test_the_graph_has_the_keys_again_after_closing_data() {
            return [ { tag: "Escape", key: Qt.Key_Escape }, { tag: "Return", key: Qt.Key_Return } ]
        }
        function test_the_graph_has_the_keys_again_after_closing(data) {
            open_at(100, 100)
            keyClick(data.key)
            tryVerify(() => !popup())
            keyClick(Qt.Key_Delete)
            compare(stub.named("delete_selection").length, 1)
        }

        function test_tab_in_a_field_on_the_canvas_opens_nothing() {
            const scope = findChild(graph, "graph_focus")
            const field = createTemporaryQmlObject("import QtQuick; TextInput { width: 80; height: 20 }", scope)
            field.forceActiveFocus()
            keyClick(Qt.Key_Tab)
            wait(20)
            verify(!popup())
        }

        function test_opening_again_replaces_the_popup_with_an_empty_one() {
            open_at(100, 100)
            const first = popup()
            keyClick("m")
            open_at(300, 50)
            verify(popup() !== first)
            compare(part("search_field").text, "")
            compare(stub.named("search_changed").slice(-1), [["search_changed", ""]])
        }

        function test_the_popup_stays_inside_the_window_data() {
            return [
                { tag: "top left", x: 0, y: 0 },
                { tag: "bottom right", x: 690, y: 300 },
                { tag: "middle", x: 350, y: 150 },
            ]
        }
        function test_the_popup_stays_inside_the_window(data) {
            open_at(data.x, data.y)
            const r = popup().contentItem.mapToItem(top, 0, 0)
            verify(r.x >= 0 && r.y >= 0, "top-left " + r.x + ", " + r.y)
            verify(r.x + popup().width <= 700 && r.y + popup().height <= 500, "bottom-right")
            compare(popup().height, 420)
        }

        function test_popup_place_data() {
            return [
                { tag: "at the point", args: [100, 50, 700, 900, 0, 0, 700, 900], expected: [100, 50, 420] },
                { tag: "10 px inside the right edge", args: [600, 0, 700, 900, 0, 0, 700, 900], expected: [410, 0, 420] },
                { tag: "short view: up, but not above the window", args: [100, 200, 700, 340, 0, -150, 700, 500],
                  expected: [100, -90, 420] },
                { tag: "window shorter than the popup takes its height", args: [100, 100, 700, 200, 0, -50, 700, 300],
                  expected: [100, -50, 300] },
            ]
        }
        function test_popup_place(data) {
            const p = NodeSearchMath.popup_place.apply(null, data.args)
            compare([p.x, p.y, p.height], data.expected)
        }

        function test_openers_data() {
            return [
                { tag: "Tab with the pointer on the canvas", how: "tab", pointer: true },
                { tag: "Tab with the pointer elsewhere", how: "tab", pointer: false },
                { tag: "right press", how: "right", pointer: true },
                { tag: "right press, view only", how: "right", pointer: true, view_only: true },
                { tag: "Tab, view only", how: "tab", pointer: true, view_only: true },
            ]
        }
        function test_openers(data) {
            graph.editable = !data.view_only
            const cx = 200, cy = 120
            const at = graph.canvas.mapToItem(top, cx, cy)
            if (data.pointer)
                mouseMove(top, at.x, at.y)
            if (data.how === "tab")
                keyClick(Qt.Key_Tab)
            else
                mouseClick(top, at.x, at.y, Qt.RightButton)
            if (data.view_only) {
                wait(20)
                verify(!popup())
                return
            }
            tryVerify(() => popup() && popup().opened)
            const expected = data.pointer ? [cx, cy] : [graph.canvas_width / 2, graph.canvas_height / 3]
            fuzzyCompare(graph.new_node_x, expected[0], 1e-3)
            fuzzyCompare(graph.new_node_y, expected[1], 1e-3)
        }
    }
}
