import QtQuick
import QtTest
import Nembra.Ui

Item {
    id: top
    width: 800
    height: 600

    // What the node editor's handlers would be told, recorded; pin_near finds the reported pins.
    QtObject {
        id: stub
        property var calls: []
        property var pins: ({})
        property ListModel node_model: ListModel {}
        property ListModel wire_model: ListModel {}
        function rec(name, args) { calls.push([name].concat(Array.prototype.slice.call(args))) }
        function named(name) { return calls.filter(c => c[0] === name) }
        function node_rect(id, x, y, w, h) { rec("node_rect", arguments) }
        function pin_geometry(pin, node, side, x, y, hittable) {
            if (hittable) pins[pin] = [node, x, y]; else delete pins[pin]
            rec("pin_geometry", arguments)
        }
        function node_removed(id) { rec("node_removed", arguments) }
        function pin_removed(pin) { delete pins[pin]; rec("pin_removed", arguments) }
        function drag_started(id) { rec("drag_started", arguments) }
        function drag_cancelled() { rec("drag_cancelled", arguments) }
        function drag_finished(id, dx, dy) { rec("drag_finished", arguments) }
        function focus_graph() {}
        // A wire's box runs between its two cards.
        function wire_shape(a, b) {
            rec("wire_shape", arguments)
            const from = graph.find_card(Math.floor(a / 64)), to = graph.find_card(Math.floor(b / 64))
            if (!from || !to)
                return { path: "M 0 0 L 10 10", x: 0, y: 0, width: 10, height: 10 }
            const x = Math.min(from.node_x, to.node_x), y = Math.min(from.node_y, to.node_y)
            return { path: "M 0 0 L 10 10", x: x, y: y, width: Math.abs(to.node_x - from.node_x),
                     height: Math.abs(to.node_y - from.node_y) }
        }
        function pin_near(x, y, radius) {
            rec("pin_near", arguments)
            for (const id in pins) {
                const node = graph.find_card(pins[id][0])
                if (Math.hypot(node.node_x + pins[id][1] - x, node.node_y + pins[id][2] - y) <= radius + 7)
                    return Number(id)
            }
            return 0
        }
        function wire_path() { return "M 0 0" }
        function view_style() {}
        function set_view(z, x, y) {}
        function view_changed() {}
        function node_clicked(id, additive) { rec("node_clicked", arguments) }
        function wire_clicked(id, additive) { rec("wire_clicked", arguments) }
        function band_selected(x, y, w, h, additive) { rec("band_selected", arguments) }
        // Wire 7 lies along graph y 230, under card 3 on the left.
        function wire_at(x, y) { return Math.abs(y - 230) < 6 ? 7 : -1 }
        function delete_selection() { rec("delete_selection", arguments) }
        function set_value_text(node, index, text) { rec("set_value_text", arguments) }
        function add_argument(node) { rec("add_argument", arguments) }
        function search_changed(text) { rec("search_changed", arguments) }
        function search_step(step) {}
        function connect_pins(a, b) { rec("connect_pins", arguments) }
        function undo() { rec("undo", arguments) }
        function redo() { rec("redo", arguments) }
        function fit() { rec("fit", arguments) }
    }

    NodeGraphView {
        id: graph
        width: 800
        height: 600
        bridge: stub
        function find_card(id) {
            for (let i = 0; i < stub.node_model.count; ++i)
                if (stub.node_model.get(i).node_id === id)
                    return stub.node_model.get(i)
            return null
        }
    }

    function card_row(id, x, y, extra) {
        const r = { node_id: id, title: "Node" + id, detail: "", node_x: x, node_y: y, body_width: 160,
                    body_height: 56, category: 1, compact: false, extensible: false, has_flow_in: true,
                    flow_in_connected: false, has_flow_out: true, flow_out_connected: false,
                    has_value_out: false, value_out_connected: false, value_out_type: 3, selected: false,
                    symbol: "", values: [] }
        for (const k in extra) r[k] = extra[k]
        return r
    }

    TestCase {
        name: "NodeGraphView"
        when: windowShown

        function init() {
            stub.node_model.clear()
            stub.node_model.append(card_row(1, 20, 20, {}))
            stub.node_model.append(card_row(2, 300, 20, {}))
            stub.node_model.append(card_row(3, 20, 200, { has_flow_out: false, has_value_out: true, value_out_type: 0 }))
            graph.editable = true
            graph.width = 800
            graph.zoom = 1
            graph.pan_x = 0
            graph.pan_y = 0
            wait(0)
            stub.calls = []
            graph.focus_graph()
        }
        function cleanup() {
            if (graph.search_popup)
                graph.search_popup.close()
            stub.wire_model.clear()
            wait(0)
        }
        function card(id) { return findChild(graph, "node_card_" + id) }
        function canvas_point(gx, gy) {
            return graph.canvas.mapToItem(graph, graph.pan_x + gx * graph.zoom, graph.pan_y + gy * graph.zoom)
        }

        function test_keys_data() {
            return [
                { tag: "Delete", key: Qt.Key_Delete, mods: Qt.NoModifier, call: "delete_selection" },
                { tag: "Backspace", key: Qt.Key_Backspace, mods: Qt.NoModifier, call: "delete_selection" },
                { tag: "Ctrl+Z", key: Qt.Key_Z, mods: Qt.ControlModifier, call: "undo" },
                { tag: "Ctrl+Shift+Z", key: Qt.Key_Z, mods: Qt.ControlModifier | Qt.ShiftModifier, call: "redo" },
                { tag: "Ctrl+Y", key: Qt.Key_Y, mods: Qt.ControlModifier, call: "redo" },
                { tag: "Meta+Z", key: Qt.Key_Z, mods: Qt.MetaModifier, call: "" },
                { tag: "Delete view-only", key: Qt.Key_Delete, mods: Qt.NoModifier, call: "", view_only: true },
                { tag: "Ctrl+Z view-only", key: Qt.Key_Z, mods: Qt.ControlModifier, call: "", view_only: true },
            ]
        }
        function test_keys(data) {
            graph.editable = !data.view_only
            keyClick(data.key, data.mods)
            const edits = stub.calls.filter(c => ["delete_selection", "undo", "redo"].includes(c[0]))
            compare(edits, data.call === "" ? [] : [[data.call]])
        }

        // The zoom follows the step: (1 + 0.002 dy) times the zoom, so a touchpad's small steps are
        // small; a step with a sideways part pans even with Ctrl held.
        function test_ctrl_wheel_zooms_about_the_pointer_within_limits_data() {
            return [
                { tag: "in", start: 1, dy: 120, expected: 1.24 },
                { tag: "out", start: 1, dy: -120, expected: 0.76 },
                { tag: "a touchpad step of 15", start: 1, dy: 15, expected: 1.03 },
                { tag: "15 at zoom 2", start: 2, dy: 15, expected: 2.06 },
                { tag: "-15 at zoom 2", start: 2, dy: -15, expected: 1.94 },
                { tag: "Meta zooms too", start: 1, dy: 120, mods: Qt.MetaModifier, expected: 1.24 },
                { tag: "at most 3", start: 2.9, dy: 120, expected: 3.0 },
                { tag: "at least 0.1", start: 0.11, dy: -120, expected: 0.1 },
                { tag: "a huge step out stops at 0.1", start: 1, dy: -1200, expected: 0.1 },
                { tag: "at 3 nothing moves", start: 3, dy: 120, expected: 3.0 },
                { tag: "dx 1 pans", start: 1.5, dx: 1, dy: 120, expected: 1.5, pans: true },
                { tag: "dx -30 pans", start: 1.5, dx: -30, dy: 0, expected: 1.5, pans: true },
            ]
        }
        function test_ctrl_wheel_zooms_about_the_pointer_within_limits(data) {
            graph.zoom = data.start
            graph.pan_x = 40
            graph.pan_y = -10
            const at = graph.canvas.mapToItem(graph, 400, 250)
            const before = graph.to_graph(Qt.point(400, 250))
            const dx = data.dx || 0
            mouseWheel(graph, at.x, at.y, dx, data.dy, Qt.NoButton, data.mods || Qt.ControlModifier)
            fuzzyCompare(graph.zoom, data.expected, 1e-6)
            if (data.pans) {
                compare([graph.pan_x, graph.pan_y], [40 + dx, -10 + data.dy])
                return
            }
            const after = graph.to_graph(Qt.point(400, 250))
            fuzzyCompare(after.x, before.x, 1e-3)
            fuzzyCompare(after.y, before.y, 1e-3)
            if (data.start === data.expected)
                compare([graph.pan_x, graph.pan_y], [40, -10])
        }

        // Two fingers spread or pinched about a centre (half-spans `from` to `to`): the zoom at the
        // start times the scale, the graph point under the centre stays there, and the limits hold.
        function test_pinch_zooms_about_its_centre_data() {
            return [
                { tag: "spread", start: 1, from: 50, to: 170 },
                { tag: "pinch at zoom 2", start: 2, from: 170, to: 50 },
                { tag: "at most 3", start: 2, from: 50, to: 170, limit: 3 },
                { tag: "at least 0.1", start: 0.15, from: 170, to: 50, limit: 0.1 },
            ]
        }
        function test_pinch_zooms_about_its_centre(data) {
            graph.zoom = data.start
            graph.pan_x = 30
            graph.pan_y = 20
            // Centre (420, 260) of the canvas, away from every card.
            const c = graph.canvas.mapToItem(graph, 420, 260)
            const before = graph.to_graph(Qt.point(420, 260))
            const pinch = findChild(graph, "pinch_zoom")
            // The scale counts from where the fingers were when the handler took them; touch moves
            // reach the items with the next frame, the latest one then.
            let half = data.from, taken = 0
            const note = () => { if (pinch.active && !taken) taken = half }
            pinch.activeChanged.connect(note)
            const t = touchEvent(graph)
            t.press(0, graph, c.x - half, c.y).press(1, graph, c.x + half, c.y).commit()
            const steps = 12
            for (let i = 1; i <= steps; ++i) {
                half = Math.round(data.from + (data.to - data.from) * i / steps)
                t.move(0, graph, c.x - half, c.y).move(1, graph, c.x + half, c.y).commit()
                wait(20)
            }
            tryVerify(() => taken > 0, 1000, "the pinch started")
            const expected = Math.min(3, Math.max(0.1, data.start * data.to / taken))
            tryVerify(() => Math.abs(graph.zoom - expected) < 1e-6, 1000, "zoom " + graph.zoom + ", not " + expected)
            // Both fingers moved along together pan the graph with them.
            const pan = [graph.pan_x, graph.pan_y]
            t.move(0, graph, c.x - data.to + 30, c.y + 20).move(1, graph, c.x + data.to + 30, c.y + 20).commit()
            tryVerify(() => Math.abs(graph.pan_x - pan[0] - 30) < 1e-6 && Math.abs(graph.pan_y - pan[1] - 20) < 1e-6,
                      1000, "the pinch pans by " + [graph.pan_x - pan[0], graph.pan_y - pan[1]])
            fuzzyCompare(graph.zoom, expected, 1e-6)
            t.release(0, graph, c.x - data.to + 30, c.y + 20).release(1, graph, c.x + data.to + 30, c.y + 20).commit()
            pinch.activeChanged.disconnect(note)
            if (data.limit)
                compare(graph.zoom, data.limit)
            // The graph point that was under the centre is under it still (within the pixel rounding).
            fuzzyCompare(graph.pan_x + before.x * graph.zoom, 420 + 30, 1)
            fuzzyCompare(graph.pan_y + before.y * graph.zoom, 260 + 20, 1)
            compare(stub.named("band_selected"), [], "no marquee")
        }

        function test_wheel_and_middle_drag_pan() {
            const at = graph.canvas.mapToItem(graph, 400, 400)
            mouseWheel(graph, at.x, at.y, 0, -120)
            compare(graph.pan_y, -120)
            compare(graph.zoom, 1)
            mousePress(graph, at.x, at.y, Qt.MiddleButton)
            mouseMove(graph, at.x + 30, at.y + 10, -1, Qt.MiddleButton)
            mouseRelease(graph, at.x + 30, at.y + 10, Qt.MiddleButton)
            compare(graph.pan_x, 30)
            compare(graph.pan_y, -110)
        }

        function test_marquee_is_reported_in_graph_units() {
            graph.zoom = 2
            graph.pan_x = 10
            graph.pan_y = 10
            const a = graph.canvas.mapToItem(graph, 410, 310)
            mousePress(graph, a.x, a.y)
            mouseMove(graph, a.x + 100, a.y + 60)
            mouseRelease(graph, a.x + 100, a.y + 60, Qt.LeftButton, Qt.ShiftModifier)
            const band = stub.named("band_selected")
            compare(band.length, 1)
            compare(band[0].slice(1, 5), [200, 150, 50, 30])
        }

        // More than 5 screen pixels along either axis starts a drag, whatever the zoom.
        function test_drag_threshold_in_screen_pixels_and_the_selection_follows_data() {
            return [
                // Test pointer events land on whole card units, so at zoom 2 the steps are 2 px.
                { tag: "zoom 1, 5 px stays a click", zoom: 1, move: 5, dragged: false },
                { tag: "zoom 1, 5 px both ways stays a click", zoom: 1, move: 5, down: 5, dragged: false },
                { tag: "zoom 1, 6 px drags", zoom: 1, move: 6, dragged: true },
                { tag: "zoom 1, 6 px down drags", zoom: 1, move: 0, down: 6, dragged: true },
                { tag: "zoom 2, 4 px stays a click", zoom: 2, move: 4, dragged: false },
                { tag: "zoom 2, 4 px both ways stays a click", zoom: 2, move: 4, down: 4, dragged: false },
                { tag: "zoom 2, 6 px drags", zoom: 2, move: 6, dragged: true },
            ]
        }
        function test_drag_threshold_in_screen_pixels_and_the_selection_follows(data) {
            graph.zoom = data.zoom
            stub.node_model.setProperty(1, "selected", true)
            stub.node_model.setProperty(0, "selected", true)
            // Card coordinates are graph units: screen pixels / zoom.
            // Screen points, fixed while the card moves under the pointer.
            const p = card(1).mapToItem(graph, 80, 40)
            const step = data.move / data.zoom
            const down = data.down || 0
            mousePress(graph, p.x, p.y)
            mouseMove(graph, p.x + data.move, p.y + down)
            if (data.dragged) {
                fuzzyCompare(card(2).x, 300 + step, 1e-3, "the selected card moves along")
                mouseMove(graph, p.x + 40 * data.zoom, p.y)
            }
            mouseRelease(graph, p.x + (data.dragged ? 40 * data.zoom : data.move), p.y + (data.dragged ? 0 : down))
            const done = stub.named("drag_finished")
            compare(done.length, data.dragged ? 1 : 0)
            if (data.dragged) {
                compare(done[0][1], 1)
                fuzzyCompare(done[0][2], 40, 1e-3)
            }
            compare(card(2).x, 300)
        }

        // Cards 1 and 2 selected: a press keeps the selection whole, so a drag moves both; a release
        // without a drag leaves the clicked card alone selected, unless Shift toggled it at the press.
        function test_a_click_on_a_card_of_a_selection_data() {
            return [
                { tag: "plain click on a selected card", node: 2, at_press: [], after: [[2, false]] },
                { tag: "Shift click on a selected card", node: 2, mods: Qt.ShiftModifier, at_press: [[2, true]],
                  after: [[2, true]] },
                { tag: "drag of a selected card", node: 2, drag: 40, at_press: [], after: [] },
                { tag: "plain click on an unselected card", node: 3, at_press: [[3, false]], after: [[3, false]] },
            ]
        }
        function test_a_click_on_a_card_of_a_selection(data) {
            stub.node_model.setProperty(0, "selected", true)
            stub.node_model.setProperty(1, "selected", true)
            const mods = data.mods || Qt.NoModifier
            const p = card(data.node).mapToItem(graph, 80, 40)
            const clicks = () => stub.named("node_clicked").map(c => c.slice(1))
            mousePress(graph, p.x, p.y, Qt.LeftButton, mods)
            compare(clicks(), data.at_press, "at the press")
            if (data.drag) {
                mouseMove(graph, p.x + data.drag / 2, p.y, -1, Qt.LeftButton, mods)
                mouseMove(graph, p.x + data.drag, p.y, -1, Qt.LeftButton, mods)
            }
            mouseRelease(graph, p.x + (data.drag || 0), p.y, Qt.LeftButton, mods)
            compare(clicks(), data.after, "after the release")
            compare(stub.named("drag_finished").length, data.drag ? 1 : 0)
        }

        // A card and the selection moving with it tell where they stand on every step, and their wires
        // are asked again once per step, not only after the release; a wire of cards left standing
        // is not asked.
        function test_a_dragged_card_reports_its_moved_rectangle_on_every_step() {
            stub.node_model.setProperty(0, "selected", true)
            stub.node_model.setProperty(1, "selected", true)
            stub.wire_model.append({ wire_id: 7, from_pin: 65, to_pin: 128, wire_color: "#808080",
                                     wire_width: 2, marker: -1, selected: false })
            stub.wire_model.append({ wire_id: 8, from_pin: 3 * 64 + 32, to_pin: 4 * 64, wire_color: "#808080",
                                     wire_width: 2, marker: -1, selected: false })
            wait(0)
            const p = card(1).mapToItem(graph, 80, 40)
            const last_rect = (id) => stub.named("node_rect").filter(c => c[1] === id).pop().slice(2)
            mousePress(graph, p.x, p.y)
            for (const dx of [10, 60, 120, 200]) {
                stub.calls = []
                mouseMove(graph, p.x + dx, p.y + dx / 2)
                compare(last_rect(1), [20 + dx, 20 + dx / 2, 160, 56], "the dragged card at " + dx)
                compare(last_rect(2), [300 + dx, 20 + dx / 2, 160, 56], "the card moving along at " + dx)
                wait(0)
                const moved_at = stub.calls.map(c => c[0]).lastIndexOf("node_rect")
                compare(stub.calls.slice(moved_at).filter(c => c[0] === "wire_shape"), [["wire_shape", 65, 128]],
                        "the wire is asked again, once, at " + dx)
            }
            mouseRelease(graph, p.x + 200, p.y + 100)
        }

        // Cards far from the view are only their frames' reports until a pan brings them near:
        // then they build their bodies and the pins they show, and far wires get their strokes.
        function test_a_far_card_builds_when_panned_to_and_drags_like_any_other() {
            stub.node_model.append(card_row(4, 3000, 300, { values: [line({}), line({ has_input: false })] }))
            stub.node_model.append(card_row(5, 3400, 300, {}))
            stub.wire_model.append({ wire_id: 9, from_pin: 65, to_pin: 4 * 64, wire_color: "#808080",
                                     wire_width: 2, marker: -1, selected: false })
            stub.wire_model.append({ wire_id: 10, from_pin: 4 * 64 + 1, to_pin: 5 * 64, wire_color: "#808080",
                                     wire_width: 2, marker: -1, selected: false })
            wait(0)
            const built = (id) => findChild(card(id), "card_content").active
            const stroked = (id) => findChild(findChild(graph, "wire_" + id), "wire_stroke").active
            verify(built(1) && !built(4) && !built(5))
            verify(findChild(card(4), "row_input_pin_0") === null, "no pins before it is near")
            verify(!stub.named("pin_geometry").some(c => c[1] === 4 * 64), "nothing reported for its pins")
            compare(stub.named("node_rect").filter(c => c[1] === 4).pop().slice(2), [3000, 300, 160, 56])
            verify(stroked(9), "a wire reaching into the view is drawn")
            verify(!stroked(10), "a wire wholly far away is not")

            const at = graph.canvas.mapToItem(graph, 400, 300)
            stub.calls = []
            for (let i = 0; i < 4; ++i)
                mouseWheel(graph, at.x, at.y, -725, 0)
            compare(graph.pan_x, -2900)
            verify(built(4) && built(5))
            compare(last_reports()[4 * 64], [4, 1, 12, 13, true])
            compare(last_reports()[4 * 64 + 2], [4, 1, 12, 40, true])
            verify(findChild(card(4), "row_input_pin_1") === null, "its hidden pin stays unmade")
            verify(stroked(9) && stroked(10))

            // Press, move, release on the title of the card just built: it moves, its wires follow.
            const p = card(4).mapToItem(graph, 80, 12)
            mousePress(graph, p.x, p.y)
            compare(stub.named("node_clicked"), [["node_clicked", 4, false]])
            for (const dx of [10, 40, 80]) {
                stub.calls = []
                mouseMove(graph, p.x + dx, p.y + dx / 2)
                wait(0)
                compare(stub.named("node_rect").pop().slice(1), [4, 3000 + dx, 300 + dx / 2, 160, 56])
                verify(stub.named("wire_shape").some(c => c[2] === 4 * 64), "its wire is asked again at " + dx)
            }
            mouseRelease(graph, p.x + 80, p.y + 40)
            compare(stub.named("drag_finished"), [["drag_finished", 4, 80, 40]])

            // Panned back, the far cards let their bodies go and still report where they stand.
            for (let i = 0; i < 4; ++i)
                mouseWheel(graph, at.x, at.y, 725, 0)
            verify(!built(4) && !built(5))
            verify(stroked(9) && !stroked(10))
        }

        // A card whose field holds the keyboard keeps its body while the view pans far from it.
        function test_a_card_typed_in_stays_built_out_of_view() {
            const input = type_into_a_card_field()
            const at = graph.canvas.mapToItem(graph, 400, 300)
            for (let i = 0; i < 4; ++i)
                mouseWheel(graph, at.x, at.y, 0, -725)
            verify(findChild(card(3), "card_content").active)
            verify(input.activeFocus, "the field keeps the keyboard")
            keyClick(Qt.Key_8)
            compare(stub.named("set_value_text").pop(), ["set_value_text", 3, 0, "178"])
            // Once the graph holds the keyboard the far card lets its body go.
            graph.focus_graph()
            verify(!findChild(card(3), "card_content").active)
        }

        // A card that grows while its field is typed in (a card is as wide as its values ask) keeps
        // its right edge 8 px inside the canvas, the view moving left by what it would run past; a
        // card that grows with no field of its typed in moves nothing.
        function test_a_card_growing_as_it_is_typed_in_stays_inside_the_canvas() {
            const input = type_into_a_card_field()
            const row = stub.node_model.count - 1
            graph.zoom = 1.5
            graph.pan_x = 200
            stub.node_model.setProperty(row, "body_width", 300)
            compare(graph.pan_x, 200, "its right edge still inside")
            stub.node_model.setProperty(row, "body_width", 460)
            compare(graph.pan_x, 72)
            compare(graph.pan_x + (20 + 460) * graph.zoom, graph.canvas_width - 8)
            verify(input.activeFocus, "the field keeps the keyboard")
            graph.focus_graph()
            stub.node_model.setProperty(row, "body_width", 160)
            graph.pan_x = 200
            stub.node_model.setProperty(row, "body_width", 460)
            compare(graph.pan_x, 200)
        }

        function test_shift_press_toggles_and_a_press_selects_an_unselected_card() {
            mouseClick(card(1), 80, 40)
            mouseClick(card(2), 80, 40, Qt.LeftButton, Qt.ShiftModifier)
            stub.node_model.setProperty(0, "selected", true)
            // On a selected card the request waits for the release.
            mouseClick(card(1), 80, 40)
            compare(stub.named("node_clicked"), [["node_clicked", 1, false], ["node_clicked", 2, true],
                                                 ["node_clicked", 1, false]])
        }

        // Node 3 with one editable value: its field, typed into.
        function type_into_a_card_field() {
            stub.node_model.remove(2)
            stub.node_model.append(card_row(3, 20, 200, { has_flow_out: false, extensible: true, body_height: 76,
                                                          values: [line({})] }))
            wait(0)
            const input = findChild(findChild(card(3), "value_field"), "field_input")
            mouseClick(input, 3, input.height / 2)
            tryCompare(input, "activeFocus", true)
            keyClick(Qt.Key_End)
            keyClick("7")
            compare(stub.named("set_value_text").pop(), ["set_value_text", 3, 0, "17"])
            return input
        }
        function press_at(where) {
            const add = findChild(card(3), "add_button")
            const p = where === "canvas" ? canvas_point(600, 400)
                    : where === "card" ? canvas_point(100, 30)
                    : add.mapToItem(graph, 10, 10)
            mousePress(graph, p.x, p.y)
            mouseRelease(graph, p.x, p.y)
            if (where === "add button")
                compare(stub.named("add_argument"), [["add_argument", 3]])
        }

        // A press on the canvas, a card or a card's button takes the keyboard from a card's field, so
        // the graph's keys act on the graph and no longer on the field.
        function test_a_press_takes_the_keyboard_from_a_card_field_data() {
            return [
                { tag: "canvas, Delete", where: "canvas", key: Qt.Key_Delete, call: "delete_selection" },
                { tag: "canvas, Ctrl+Z", where: "canvas", key: Qt.Key_Z, mods: Qt.ControlModifier, call: "undo" },
                { tag: "canvas, Tab", where: "canvas", key: Qt.Key_Tab, call: "search_changed" },
                { tag: "card, Delete", where: "card", key: Qt.Key_Delete, call: "delete_selection" },
                { tag: "card, Ctrl+Z", where: "card", key: Qt.Key_Z, mods: Qt.ControlModifier, call: "undo" },
                { tag: "card, Tab", where: "card", key: Qt.Key_Tab, call: "search_changed" },
                { tag: "a card's button, Delete", where: "add button", key: Qt.Key_Delete, call: "delete_selection" },
                { tag: "a card's button, Tab", where: "add button", key: Qt.Key_Tab, call: "search_changed" },
            ]
        }
        function test_a_press_takes_the_keyboard_from_a_card_field(data) {
            const input = type_into_a_card_field()
            press_at(data.where)
            verify(!input.activeFocus, "the field lets go")
            compare(graph.Window.window.activeFocusItem, findChild(graph, "graph_focus"))
            stub.calls = []
            keyClick(data.key, data.mods || Qt.NoModifier)
            compare(stub.named(data.call).length, 1, data.call)
            compare(stub.named("set_value_text"), [], "the field is left as it was")
            compare(graph.search_popup !== null, data.key === Qt.Key_Tab, "the node search")
        }

        // A right press opens the node search on the empty canvas only; on a card, its pin or its
        // field it gives the graph the keyboard and changes nothing else.
        function test_a_right_press_opens_the_search_on_the_canvas_only_data() {
            return [
                { tag: "canvas", at: [600, 400], opens: true },
                { tag: "card", at: [100, 30], opens: false },
                { tag: "flow input pin", at: [20 + 12, 200 + 13], opens: false },
                { tag: "value output pin", at: [20 + 148, 200 + 13], opens: false },
                { tag: "field", field: true, opens: false },
            ]
        }
        function test_a_right_press_opens_the_search_on_the_canvas_only(data) {
            stub.node_model.remove(2)
            stub.node_model.append(card_row(3, 20, 200, { has_flow_out: false, has_value_out: true,
                                                          values: [line({})] }))
            wait(0)
            const input = findChild(findChild(card(3), "value_field"), "field_input")
            const p = data.field ? input.mapToItem(graph, 3, input.height / 2) : canvas_point(data.at[0], data.at[1])
            stub.calls = []
            mousePress(graph, p.x, p.y, Qt.RightButton)
            mouseRelease(graph, p.x, p.y, Qt.RightButton)
            compare(graph.search_popup !== null, data.opens)
            if (!data.opens) {
                compare(graph.Window.window.activeFocusItem, findChild(graph, "graph_focus"))
                compare(stub.calls.filter(c => !["node_rect", "pin_geometry"].includes(c[0])), [])
            }
        }

        function test_a_drop_near_a_pin_connects_data() {
            return [
                { tag: "zoom 0.5, 9 px off", zoom: 0.5, off: 9, connects: true },
                { tag: "zoom 2, 9 px off", zoom: 2, off: 9, connects: true },
                { tag: "zoom 2, 30 px off", zoom: 2, off: 30, connects: false },
            ]
        }
        function test_a_drop_near_a_pin_connects(data) {
            graph.zoom = data.zoom
            // Flow output of node 1 (pin 65) to the flow input of node 2 (pin 128).
            const out = canvas_point(20 + 160 - 19 + 7, 20 + 13)
            const target = canvas_point(300 + 12, 20 + 13)
            mousePress(graph, out.x, out.y)
            mouseMove(graph, target.x, target.y + data.off)
            mouseRelease(graph, target.x, target.y + data.off)
            compare(stub.named("connect_pins"), data.connects ? [["connect_pins", 65, 128]] : [])
            compare(graph.wire_dragging, false)
        }

        function test_pins_report_their_ids_and_anchors() {
            stub.node_model.append(card_row(4, 400, 300, { has_flow_out: false, has_value_out: true }))
            wait(0)
            const reported = {}
            for (const c of stub.named("pin_geometry"))
                reported[c[1]] = [c[2], c[3], c[4], c[5]]
            // Flow input (slot 0) and value output (slot 32) of node 4, in card coordinates.
            compare(reported[256], [4, 1, 12, 13])
            compare(reported[288], [4, 2, 160 - 19 + 7, 13])
            verify(!(257 in reported), "no flow output")
        }

        // A card's glyph buttons draw their pictures at the view's zoom, in quarter steps, as the
        // wheel moves it.
        function test_a_zoomed_cards_buttons_draw_at_the_zoom() {
            stub.node_model.append(card_row(4, 40, 300, { has_flow_out: false, body_height: 56,
                                                          values: [line({ removable: true, quotable: true })] }))
            wait(0)
            const at = graph.canvas.mapToItem(graph, 400, 250)
            for (const step of [{ dy: 120, zoom: 1.25 }, { dy: 120, zoom: 1.75 }, { dy: -240, zoom: 1 }]) {
                mouseWheel(graph, at.x, at.y, 0, step.dy, Qt.NoButton, Qt.ControlModifier)
                for (const name of ["mode_toggle", "remove_button"]) {
                    const button = findChild(card(4), name)
                    verify(button !== null, name)
                    compare(button.zoom, step.zoom, name + " at view zoom " + graph.zoom)
                }
            }
        }

        function line(extra) {
            const r = { name: "v", value: "1", quote: "", plugged_label: "", line_count: 1, in_type: 3, out_type: 3,
                        has_input: true, has_output: false, is_branch: false, value_editable: true, quotable: false,
                        order_choice: false, in_connected: false, out_connected: false, value_invalid: false,
                        name_invalid: false, raw_text: false, name_editable: false, removable: false }
            for (const k in extra) r[k] = extra[k]
            return r
        }
        function last_reports() {
            const reported = {}
            for (const c of stub.named("pin_geometry"))
                reported[c[1]] = c.slice(2)
            return reported
        }

        // Node 3's rows: input ids 3 * 64 + 2 + i, output ids 3 * 64 + 34 + i, at each row's place
        // (rows step 20 px, a code block too); [node, side, x, y, hittable] in card coordinates.
        // Only the pins a row shows exist and report; the wires of the others end where the node
        // editor places them.
        function test_row_pins_report_their_ids_and_anchors_data() {
            return [
                { tag: "normal card, a 3-line code block first",
                  card: {}, lines: [line({ raw_text: true, value: "a\nb\nc", line_count: 3 }), line({}), line({ has_input: false })],
                  expected: { 194: [3, 1, 12, 40, true], 195: [3, 1, 12, 60, true] } },
                { tag: "a detail line moves the rows down 16 px",
                  card: { detail: "-- note" }, lines: [line({}), line({ has_output: true })],
                  expected: { 194: [3, 1, 12, 56, true], 195: [3, 1, 12, 76, true], 227: [3, 2, 148, 76, true] } },
                { tag: "compact card 120 x 40",
                  card: { compact: true, body_width: 120, body_height: 40, has_flow_in: false, has_flow_out: false,
                          has_value_out: true },
                  lines: [line({}), line({}), line({ is_branch: true })],
                  expected: { 194: [3, 1, 7, 15, true], 195: [3, 1, 7, 37, true], 196: [3, 1, 7, 59, true],
                              224: [3, 2, 113, 20, true], 228: [3, 2, 113, 80, true] } },
                { tag: "no lines", card: {}, lines: [], expected: {} },
            ]
        }
        function test_row_pins_report_their_ids_and_anchors(data) {
            const extra = { has_flow_out: false, values: data.lines }
            for (const k in data.card) extra[k] = data.card[k]
            // Appended whole: a ListModel's set() does not hand a card a new nested list.
            stub.node_model.remove(2)
            stub.node_model.append(card_row(3, 20, 200, extra))
            wait(0)
            const reported = last_reports()
            for (const id in reported)
                if (Number(id) % 64 >= 2 && Number(id) % 64 !== 32 && Number(reported[id][0]) === 3)
                    verify(id in data.expected, "no pin " + id)
            for (const id in data.expected)
                compare(reported[id], data.expected[id], "pin " + id)
            // Each pin reports once, when it is made.
            for (const id in data.expected)
                compare(stub.named("pin_geometry").filter(c => c[1] === Number(id)).length, 1, "reports of pin " + id)
            // A hidden pin is no item at all, so no pointer reaches it.
            for (let i = 0; i < data.lines.length; ++i)
                compare(findChild(card(3), "row_input_pin_" + i) !== null, data.lines[i].has_input !== false)
        }

        function test_row_pins_follow_their_row_and_forget_removed_ones() {
            stub.node_model.remove(2)
            stub.node_model.append(card_row(3, 20, 200, { has_flow_out: false,
                                                          values: [line({}), line({}), line({})] }))
            wait(0)
            const lines = stub.node_model.get(2).values
            const pin = findChild(card(3), "row_input_pin_1")
            stub.calls = []
            // A row refreshed in place keeps its pin; showing the output makes its pin, which reports.
            lines.setProperty(1, "in_connected", true)
            lines.setProperty(1, "in_type", 0)
            compare(findChild(card(3), "row_input_pin_1"), pin)
            verify(pin.connected)
            compare(stub.named("pin_geometry"), [])
            lines.setProperty(1, "has_output", true)
            compare(stub.named("pin_geometry"), [["pin_geometry", 227, 3, 2, 148, 60, true]])
            // The last row goes: its input pin is forgotten (its output was never made), the others stay.
            stub.calls = []
            lines.remove(2)
            compare(stub.named("pin_removed").map(c => c[1]).sort(), [196])
            verify(!(196 in stub.pins))
            // A new argument list: every pin ends up reported again, none left forgotten.
            const fresh = createTemporaryQmlObject("import QtQuick; ListModel {}", top)
            fresh.append(line({}))
            fresh.append(line({}))
            stub.calls = []
            card(3).values = fresh
            compare(last_reports()[195], [3, 1, 12, 60, true])
            verify(195 in stub.pins, "the new pin 195 is not undone by the old one going")
            // A new node index moves every row pin to the new ids.
            stub.calls = []
            stub.node_model.setProperty(2, "node_id", 5)
            const removed = stub.named("pin_removed").map(c => c[1])
            for (const id of [194, 195])
                verify(removed.includes(id), "pin " + id + " forgotten")
            verify(5 * 64 + 2 in last_reports() && 5 * 64 + 3 in last_reports())
        }

        function test_a_value_wire_drops_on_a_row_input() {
            stub.node_model.clear()
            stub.node_model.append(card_row(1, 20, 20, { has_flow_out: false, has_value_out: true }))
            stub.node_model.append(card_row(2, 300, 20, { values: [line({}), line({ has_input: false }), line({})] }))
            wait(0)
            // Value output of node 1 (pin 96) onto the third row of node 2 (pin 132); the hidden second
            // row's pin, 20 px above, is never the target.
            for (const [row, target] of [[2, 132], [1, 0]]) {
                stub.calls = []
                const out = canvas_point(20 + 148, 20 + 13)
                const to = canvas_point(300 + 12, 20 + 40 + 20 * row)
                mousePress(graph, out.x, out.y)
                mouseMove(graph, to.x, to.y)
                mouseRelease(graph, to.x, to.y)
                compare(stub.named("connect_pins"), target ? [["connect_pins", 96, target]] : [], "row " + row)
            }
        }

        function test_glyph_colours_follow_the_value_type_data() {
            return [
                { code: 0, colour: "#3ec7a8" }, { code: 1, colour: "#e064c8" }, { code: 2, colour: "#8f7dff" },
                { code: 3, colour: "#f5a623" }, { code: 4, colour: "#5b9bff" }, { code: -1, colour: "#f5a623" },
            ]
        }
        function test_glyph_colours_follow_the_value_type(data) {
            const pin = Qt.createComponent("../../ui/node_editor/NodePin.qml")
            const p = createTemporaryObject(pin, top, { graph_view: graph })
            compare(Qt.color(p.value_type_colour(data.code)), Qt.color(data.colour))
        }

        function test_the_wire_under_the_pointer_is_drawn_brighter_data() {
            return [
                { tag: "plain", width: 0, selected: false, hovered_width: 2.5 },
                { tag: "2 px selected", width: 2, selected: true, hovered_width: 3 },
            ]
        }
        function test_the_wire_under_the_pointer_is_drawn_brighter(data) {
            stub.wire_model.clear()
            stub.wire_model.append({ wire_id: 7, from_pin: 65, to_pin: 128, wire_color: "#808080",
                                     wire_width: data.width, marker: -1, selected: data.selected })
            const wire = findChild(graph, "wire_7")
            const plain = wire.drawn_width
            const on = canvas_point(600, 230)
            mouseMove(graph, on.x, on.y)
            compare(graph.highlighted_wire, 7)
            compare(wire.drawn_width, data.hovered_width)
            if (!data.selected)
                verify(wire.drawn_colour !== Qt.color("#808080"), "brighter")
            const off = canvas_point(600, 280)
            mouseMove(graph, off.x, off.y)
            compare(graph.highlighted_wire, -1)
            compare(wire.drawn_width, plain)
            // Over a card the wires below are not lit.
            mouseMove(graph, on.x, on.y)
            const over_card = canvas_point(100, 230)
            mouseMove(graph, over_card.x, over_card.y)
            compare(graph.highlighted_wire, -1)
            stub.wire_model.clear()
        }

        // Undo and Redo that can't act now read clearly (contrast of 4.5 or more against their
        // face) and still look unlike the ones that can.
        function test_disabled_undo_and_redo_are_readable() {
            graph.editable = true
            graph.width = 800
            const luminance = (c) => {
                const f = (v) => v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4)
                return 0.2126 * f(c.r) + 0.7152 * f(c.g) + 0.0722 * f(c.b)
            }
            const contrast = (a, b) => {
                const la = luminance(a), lb = luminance(b)
                return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05)
            }
            const row_items = findChild(graph, "toolbar_buttons").children
            const named = (text) => { for (let i = 0; i < row_items.length; ++i) if (row_items[i].text === text) return row_items[i] }
            const shown = {}
            for (const can of [false, true]) {
                graph.can_undo = can
                graph.can_redo = can
                for (const b of [named("Undo"), named("Redo")]) {
                    compare(b.enabled, can)
                    const ratio = contrast(b.contentItem.color, b.background.color)
                    verify(ratio >= 4.5, b.text + (can ? "" : " disabled") + ": contrast " + ratio.toFixed(2))
                    shown[b.text + can] = String(b.contentItem.color) + String(b.background.color)
                }
            }
            verify(shown["Undofalse"] !== shown["Undotrue"], "a disabled Undo looks like an enabled one")
            graph.can_undo = false
            graph.can_redo = false
        }

        // The hint is read whole at every width: it wraps and the row grows, beside the buttons or,
        // once too few words fit there, above them; the buttons stay inside the view. 428 is the
        // view at the Script Editor's minimum width.
        function test_toolbar_hint_whole_and_buttons_inside_data() {
            return [
                { tag: "800 beside", width: 800, editable: true, above: false, lines: 3 },
                { tag: "700 beside", width: 700, editable: true, above: false, lines: 4 },
                { tag: "428 above the buttons", width: 428, editable: true, above: true, lines: 2 },
                { tag: "428 view only", width: 428, editable: false, above: false, lines: 1 },
                { tag: "300 above, buttons shrunk", width: 300, editable: true, above: true, lines: 3 },
            ]
        }
        function test_toolbar_hint_whole_and_buttons_inside(data) {
            graph.editable = data.editable
            graph.width = data.width
            waitForItemPolished(findChild(graph, "toolbar_buttons"))
            const row = findChild(graph, "toolbar_row")
            const hint = findChild(graph, "hint_text")
            const box = hint.mapToItem(graph, 0, 0, hint.width, hint.height)
            verify(!hint.truncated, "hint elided at " + hint.width)
            verify(hint.lineCount >= data.lines, hint.lineCount + " lines in " + hint.width)
            verify(hint.contentHeight <= hint.height + 0.5)
            verify(box.x >= 0 && box.x + hint.contentWidth <= graph.width)
            verify(box.y >= 0 && box.y + box.height <= row.height, "the row holds the hint")
            const canvas_top = graph.canvas.mapToItem(graph, 0, 0).y
            compare(canvas_top, row.height)
            const row_items = findChild(graph, "toolbar_buttons").children
            const buttons = []
            for (let i = 0; i < row_items.length; ++i)
                if (row_items[i].visible)
                    buttons.push(row_items[i])
            compare(buttons.map(b => b.text), data.editable ? ["Undo", "Redo", "Delete selected", "Fit"] : ["Fit"])
            for (const b of buttons) {
                const r = b.mapToItem(graph, 0, 0, b.width, b.height)
                verify(r.x >= 0 && r.x + r.width <= graph.width, b.text + " at " + r.x + " + " + r.width)
                verify(r.y >= 0 && r.y + r.height <= row.height, b.text + " inside the row")
                verify(b.contentItem.implicitWidth <= b.availableWidth + 0.5, b.text + " whole")
                const apart = data.above ? r.y >= box.y + box.height : r.x >= box.x + hint.width
                verify(apart, b.text + " clear of the hint")
            }
        }

        function test_view_only_keeps_fit_and_shows_its_hint() {
            graph.editable = false
            const hint = findChild(graph, "hint_text")
            compare(hint.text, "View only: the script has a syntax error. Fix it in Code view to edit it here.")
            compare(hint.color, Qt.color("#ff9f43"))
            // No wire starts from a pin.
            const out = canvas_point(20 + 160 - 19 + 7, 20 + 13)
            mousePress(graph, out.x, out.y)
            verify(!graph.wire_dragging)
            mouseRelease(graph, out.x, out.y)
            graph.editable = true
            compare(hint.text.length, 143)
        }
    }
}
