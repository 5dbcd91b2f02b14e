import QtQuick
import QtTest
import Nembra.Ui

// The inside of a node card: which parts of an argument row show and where, the fields, the chip,
// the glyph buttons and their tooltips, the compact operator body, and the card passing each edit
// to the node editor with its node id.
Item {
    id: top
    width: 900
    height: 700

    // What the node editor's handlers would be told.
    QtObject {
        id: stub
        property var calls: []
        property ListModel node_model: ListModel {}
        property ListModel wire_model: ListModel {}
        function rec(name, args) { calls.push([name].concat(Array.prototype.slice.call(args))) }
        function named(name) { return calls.filter(c => c[0] === name) }
        function node_rect() {}
        function pin_geometry() {}
        function node_removed() {}
        function pin_removed() {}
        function drag_started() {}
        function drag_cancelled() {}
        function drag_finished() {}
        function focus_graph() {}
        function wire_shape() { return { path: "", x: 0, y: 0, width: 0, height: 0 } }
        function pin_near() { return 0 }
        function wire_path() { return "" }
        function view_style() {}
        function set_view() {}
        function view_changed() {}
        function node_clicked(id, additive) { rec("node_clicked", arguments) }
        function wire_clicked() {}
        function band_selected() {}
        function wire_at() { return -1 }
        function delete_selection() { rec("delete_selection", arguments) }
        function connect_pins() {}
        function undo() { rec("undo", arguments) }
        function redo() { rec("redo", arguments) }
        function fit() {}
        function set_value_text(node, index, text) { rec("set_value_text", arguments) }
        function set_value_name(node, index, text) { rec("set_value_name", arguments) }
        function toggle_quote(node, index) { rec("toggle_quote", arguments) }
        function toggle_loop_order(node) { rec("toggle_loop_order", arguments) }
        function add_argument(node) { rec("add_argument", arguments) }
        function remove_argument(node, index) { rec("remove_argument", arguments) }
    }

    function arg(extra) {
        const r = { name: "value", value: "1", quote: "", plugged_label: "", line_count: 1, in_type: 3, out_type: 3,
                    has_input: true, has_output: false, is_branch: false, value_editable: true, quotable: false,
                    order_choice: false, in_connected: false, out_connected: false, value_invalid: false,
                    name_invalid: false, raw_text: false, name_editable: false, removable: false }
        for (const k in extra) r[k] = extra[k]
        return r
    }

    // A lone full body, its edits recorded.
    ListModel { id: args }
    NodeListEditor {
        id: editor
        x: 10
        y: 10
        title: "sendOSC"
        card_width: 300
        card_height: 200
        editable: true
        can_add_argument: true
        header_pin_left: true
        arguments: args
        property var seen: []
        onAdd_argument: seen.push(["add"])
        onRemove_argument: (i) => seen.push(["remove", i])
        onArgument_choice_clicked: (i) => seen.push(["choice", i])
        onArgument_value_edited: (i, t) => seen.push(["value", i, t])
        onArgument_mode_toggled: (i) => seen.push(["mode", i])
        onArgument_name_edited: (i, t) => seen.push(["name", i, t])
    }

    // A lone compact body.
    ListModel { id: lines }
    CompactNodeBody {
        id: compact
        x: 400
        y: 10
        title: "+"
        body_width: 200
        body_height: 52
        editable: true
        lines: lines
        property var seen: []
        onLine_edited: (i, t) => seen.push([i, t])
    }

    // Whole cards in the graph view, for what they pass on.
    NodeGraphView {
        id: graph
        x: 0
        y: 300
        width: 900
        height: 400
        bridge: stub
    }

    TextMetrics { id: mono; font.family: "DejaVu Sans Mono"; font.pixelSize: 11 }

    Component { id: label_component; NodeArgumentText {} }

    // A glyph button beside the framed text it draws, made of a rectangle and a text item, both at
    // the zoom a graph view may show them at.
    Rectangle {
        id: swatch
        x: 640
        y: 10
        width: 140
        height: 140
        color: "#222222"
        Item {
            id: zoomed
            transformOrigin: Item.TopLeft
            Rectangle {
                id: framed_text
                property bool removes: false
                property alias glyph: framed_label.text
                property alias glyph_colour: framed_label.color
                x: 10
                y: 10
                height: 16
                radius: removes ? 8 : 3
                border.width: removes ? 0 : 1
                Text {
                    id: framed_label
                    width: framed_text.width
                    height: 16
                    font.pixelSize: framed_text.removes ? 13 : 12
                    font.bold: !framed_text.removes
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
            }
            NodeArgumentGlyphButton {
                id: drawn_button
                x: 10
                y: 34
                zoom: zoomed.scale
            }
        }
    }

    TestCase {
        name: "NodeCardRows"
        when: windowShown

        function init() {
            args.clear()
            lines.clear()
            editor.seen = []
            compact.seen = []
            editor.editable = true
            editor.title = "sendOSC"
            editor.comment = ""
            editor.card_width = 300
            compact.editable = true
            compact.title = "+"
            stub.calls = []
            stub.node_model.clear()
            graph.editable = true
        }

        function row(i) { return findChild(editor, "argument_row_" + i) }
        function part(i, name) {
            const p = findChild(row(i), name)
            return p && p.visible ? p : null
        }
        function input_of(p) { return findChild(p, "field_input") || findChild(p, "code_field_input") }
        // Where a part stands in its row.
        function box_of(i, name) {
            const p = part(i, name)
            const at = p.mapToItem(row(i), 0, 0)
            return [at.x, p.width]
        }
        function type_into(input, keys) {
            mouseClick(input, 3, input.height / 2)
            tryCompare(input, "activeFocus", true)
            for (const k of keys)
                keyClick(k)
        }
        function present(i) {
            return ["name_label", "name_field", "choice_chip", "link_label", "value_text", "code_field", "value_field",
                    "mode_toggle", "remove_button"].filter(n => part(i, n) !== null)
        }

        function test_parts_of_a_row_data() {
            return [
                { tag: "text value on an editable card", row: { quote: "\"", value: "/a", quotable: true, removable: true },
                  parts: ["name_label", "value_field", "mode_toggle", "remove_button"] },
                { tag: "expression that may not become text", row: {},
                  parts: ["name_label", "value_field"] },
                { tag: "wired argument", row: { plugged_label: "beat", quotable: true },
                  parts: ["name_label", "link_label"] },
                { tag: "editable choice", row: { order_choice: true, value: "pairs" },
                  parts: ["name_label", "choice_chip", "value_field"] },
                { tag: "fixed choice", row: { order_choice: true, value: "pairs", value_editable: false },
                  parts: ["name_label", "choice_chip"] },
                { tag: "code block", row: { raw_text: true, value: "a = 1\nb = 2\nc = 3", line_count: 3, removable: true },
                  parts: ["code_field", "remove_button"] },
                { tag: "editable name", row: { name_editable: true, quotable: true },
                  parts: ["name_field", "value_field", "mode_toggle"] },
                { tag: "view only", editable: false,
                  row: { name_editable: true, quote: "\"", quotable: true, removable: true },
                  parts: ["name_label", "value_text"] },
                { tag: "view-only code block", editable: false, row: { raw_text: true, value: "x()" },
                  parts: ["code_field"] },
                { tag: "a line feed outside a code block", row: { value: "[[a\nb]]", line_count: 2, quotable: true },
                  parts: ["name_label", "value_text", "mode_toggle"] },
            ]
        }
        function test_parts_of_a_row(data) {
            editor.editable = data.editable !== false
            args.append(arg(data.row))
            compare(present(0), data.parts)
            if (data.tag === "a line feed outside a code block")
                compare(part(0, "value_text").text, "[[a\u2026")
            if (data.tag === "view-only code block")
                verify(input_of(part(0, "code_field")).readOnly)
        }

        // Parts stand 8 px apart across the row's 248 px: names and buttons keep their widths, the
        // value parts share the rest, and what cannot shrink (a long name, a link) runs past the edge.
        // Boxes are [x, width] in the row, given the name label's width n on this machine's font.
        function test_parts_stand_side_by_side_data() {
            return [
                { tag: "field between the name and the buttons",
                  row: { quote: "\"", value: "/a", quotable: true, removable: true },
                  boxes: n => ({ name_label: [0, n], value_field: [n + 8, 248 - n - 8 - 50], mode_toggle: [206, 18],
                                 remove_button: [232, 16] }) },
                { tag: "a fractional width puts the parts on whole pixels", card_width: 300.6,
                  row: { quote: "\"", value: "/a", quotable: true, removable: true },
                  boxes: n => ({ value_field: [n + 8, 249 - n - 8 - 50], mode_toggle: [207, 18],
                                 remove_button: [233, 16] }) },
                { tag: "a choice and its field share the width, the chip the odd pixel",
                  row: { order_choice: true, value: "pairs" },
                  boxes: n => ({ choice_chip: [n + 8, Math.ceil((232 - n) / 2)],
                                 value_field: [n + 16 + Math.ceil((232 - n) / 2), Math.floor((232 - n) / 2)] }) },
                { tag: "a fixed choice takes it all",
                  row: { order_choice: true, value: "pairs", value_editable: false },
                  boxes: n => ({ choice_chip: [n + 8, 240 - n] }) },
                { tag: "a long value shrinks to the buttons",
                  row: { value: "a_rather_long_value_text_that_overflows_the_card_width_yes", value_editable: false,
                         removable: true },
                  boxes: n => ({ value_text: [n + 8, 240 - n - 24], remove_button: [232, 16] }) },
                { tag: "a long link runs past the edge",
                  row: { plugged_label: "a_rather_long_label_name_that_overflows_the_card_width" },
                  boxes: n => ({ link_label: [n + 8, Math.ceil(part(0, "link_label").implicitWidth)] }) },
                { tag: "a long name leaves the field nothing and pushes the buttons past the edge",
                  row: { name: "a_very_long_argument_name_that_fills_it_all_and_more", quotable: true, removable: true },
                  boxes: n => ({ name_label: [0, n], value_field: [n + 8, 0], mode_toggle: [n + 16, 18],
                                 remove_button: [n + 42, 16] }) },
                { tag: "an editable name starts at 48 px", row: { name: "", name_editable: true, removable: true },
                  boxes: n => ({ name_field: [0, 48], value_field: [56, 248 - 56 - 24], remove_button: [232, 16] }) },
                { tag: "a code block beside its remove button", row: { raw_text: true, value: "x()", removable: true },
                  boxes: n => ({ code_field: [0, 224], remove_button: [232, 16] }) },
            ]
        }
        function test_parts_stand_side_by_side(data) {
            editor.card_width = data.card_width || 300
            args.append(arg(data.row))
            const name = part(0, "name_label")
            const n = name ? Math.ceil(name.implicitWidth) : 0
            const boxes = data.boxes(n)
            for (const p in boxes)
                compare(box_of(0, p), boxes[p], p)
        }

        function test_names_are_measured_as_their_label_lays_them_out_data() {
            return ["value", "arg12", "a name with spaces", "WWWWWWWWWWWW", "ÄÖÜ straße", "名前", "x\u0301y",
                    "iiiiiiiiiiii"].map(n => ({ tag: n, name: n }))
        }
        function test_names_are_measured_as_their_label_lays_them_out(data) {
            const label = label_component.createObject(top, { text: data.name })
            fuzzyCompare(TextWidths.advance(data.name, label.pixel_size), label.implicitWidth, 0.001)
            label.destroy()
        }

        function test_rows_step_20_px_below_the_band_and_comment_data() {
            return [
                { tag: "no comment", comment: "", first: 30 },
                { tag: "a comment", comment: "-- sends the cue", first: 46 },
            ]
        }
        function test_rows_step_20_px_below_the_band_and_comment(data) {
            editor.comment = data.comment
            args.append(arg({ raw_text: true, value: "a\nb\nc", line_count: 3 }))
            args.append(arg({}))
            compare(row(0).x, 26)
            compare(row(0).y, data.first)
            compare(row(0).height, 52)
            compare(row(0).width, 300 - 52)
            compare(row(1).y, data.first + 20, "the next row starts 20 px below, over the taller block")
            compare(row(1).height, 20)
            const add = findChild(editor, "add_button")
            compare(add.mapToItem(editor, 0, 0).y, data.first + 40)
            compare(add.mapToItem(editor, 0, 0).x, 26)
            compare(findChild(editor, "comment") !== null, data.comment !== "")
        }

        function test_add_button_caption_and_click_data() {
            return [
                { tag: "Table", title: "Table", caption: "+ entry" },
                { tag: "table", title: "table", caption: "+ arg" },
                { tag: "Table with a space", title: "Table ", caption: "+ arg" },
                { tag: "Tables", title: "Tables", caption: "+ arg" },
            ]
        }
        function test_add_button_caption_and_click(data) {
            editor.title = data.title
            const add = findChild(editor, "add_button")
            compare(add.children[0].text, data.caption)
            mouseClick(add, 5, 10)
            compare(editor.seen, [["add"]])
            editor.editable = false
            tryVerify(() => findChild(editor, "add_button") === null, 1000, "no add button while view-only")
        }

        function test_name_field_follows_the_typed_width() {
            args.append(arg({ name: "", name_editable: true }))
            const slot = part(0, "name_field")
            compare(slot.width, 48, "an empty name")
            const input = input_of(slot)
            type_into(input, "abcdefghij")
            mono.text = "abcdefghij"
            tryCompare(slot, "width", Math.max(Math.ceil(mono.advanceWidth) + 12, 48))
            verify(slot.width > 48)
            compare(editor.seen[editor.seen.length - 1], ["name", 0, "abcdefghij"])
            compare(editor.seen.length, 10, "one report per keystroke, each with the whole text")
        }

        function test_value_field_reports_whole_texts_and_keeps_them_over_a_refresh() {
            args.append(arg({ value: "1" }))
            const input = input_of(part(0, "value_field"))
            compare(input.text, "1")
            type_into(input, "")
            keyClick(Qt.Key_End)
            keyClick("2")
            compare(editor.seen, [["value", 0, "12"]])
            keyClick(Qt.Key_Return)
            compare(editor.seen.length, 1, "Return sends nothing")
            // The row comes back refreshed: the field keeps what was typed.
            args.setProperty(0, "value", "12")
            args.setProperty(0, "value_invalid", true)
            compare(input_of(part(0, "value_field")), input, "the same field")
            compare(input.text, "12")
            keyClick(Qt.Key_Backspace)
            keyClick(Qt.Key_Backspace)
            compare(editor.seen[editor.seen.length - 1], ["value", 0, ""], "the last character deleted sends \"\"")
            // An empty field's Backspace stays in the field.
            keyClick(Qt.Key_Backspace)
            compare(editor.seen.length, 3)
        }

        function test_invalid_border_over_focus_data() {
            return [
                { tag: "valid, idle", invalid: false, focus: false, colour: "#333333", width: 1, fill: "#1b1b1b" },
                { tag: "valid, focused", invalid: false, focus: true, colour: "#f5a623", width: 1, fill: "#101010" },
                { tag: "invalid, idle", invalid: true, focus: false, colour: "#ff5c5c", width: 1.5, fill: "#1b1b1b" },
                { tag: "invalid, focused", invalid: true, focus: true, colour: "#ff5c5c", width: 1.5, fill: "#101010" },
            ]
        }
        function test_invalid_border_over_focus(data) {
            args.append(arg({ value_invalid: data.invalid, name_invalid: data.invalid, name_editable: true }))
            for (const name of ["value_field", "name_field"]) {
                const frame = part(0, name)
                if (data.focus)
                    input_of(part(0, name)).forceActiveFocus()
                compare(String(frame.border.color), data.colour, name)
                compare(frame.border.width, data.width, name)
                compare(String(frame.color), data.fill, name)
            }
        }

        function test_code_field_tab_indents_and_reports() {
            args.append(arg({ raw_text: true, value: "x()", line_count: 1 }))
            compare(row(0).height, 24)
            const input = input_of(part(0, "code_field"))
            compare(input.y, 5)
            compare(input.height, 14)
            input.forceActiveFocus()
            input.cursorPosition = 0
            keyClick(Qt.Key_Tab)
            compare(editor.seen, [["value", 0, "    x()"]])
            keyClick(Qt.Key_Tab, Qt.ShiftModifier)
            compare(editor.seen.length, 1, "Shift+Tab inserts nothing")
        }

        function test_mode_toggle_glyphs_and_tooltip() {
            args.append(arg({ quote: "\"", value: "/a", quotable: true }))
            let toggle = part(0, "mode_toggle")
            compare(toggle.glyph, "\"")
            compare(String(toggle.glyph_colour), "#a5d6a7")
            compare(String(part(0, "value_field").text_color), "#a5d6a7")
            // Moving keeps the tooltip away; it opens 500 ms after the last move.
            for (let i = 0; i < 5; ++i) {
                mouseMove(toggle, 4 + i % 2 * 6, 8)
                wait(150)
            }
            verify(!toggle.tooltip.shown, "not while the pointer moves")
            tryVerify(() => toggle.tooltip.shown, 1000)
            verify(toggle.tooltip.text.startsWith("**Text.**"))
            mouseClick(toggle, 9, 8)
            compare(editor.seen, [["mode", 0]])
            compare(toggle.glyph, "\"", "unchanged until the row comes back")
            args.setProperty(0, "quote", "")
            compare(part(0, "mode_toggle"), toggle, "the toggle stays")
            compare(toggle.glyph, "\u0192")
            compare(String(toggle.glyph_colour), "#b0b0b0")
            verify(toggle.tooltip.shown, "the open tooltip follows the mode")
            verify(toggle.tooltip.text.startsWith("**Lua expression.**"))
            compare(String(part(0, "value_field").text_color), "#f0f0f0")
            mouseMove(editor, 5, 5)
            verify(!toggle.tooltip || !toggle.tooltip.shown, "closed on leave")
            mouseMove(toggle, 9, 8)
            tryVerify(() => toggle.tooltip && toggle.tooltip.shown, 1000, "opens again on the next visit")
            verify(toggle.tooltip.text.startsWith("**Lua expression.**"))
            mouseMove(editor, 5, 5)
        }

        function test_glyph_buttons_draw_as_their_framed_text_would_data() {
            const toggle = { removes: false, width: 18, border: "#4a4a4a", fill: "#2a2a2a" }
            const remove = { removes: true, width: 16, border: "#000000", fill: "transparent", glyph: "\u00d7",
                             colour: "#9a9a9a", drawn: "#9a9a9a" }
            const look = (base, extra) => Object.assign({}, base, extra)
            return [
                look(toggle, { tag: "text toggle", glyph: "\"", colour: "#a5d6a7", drawn: "#a5d6a7", pointer: "" }),
                look(toggle, { tag: "expression toggle", glyph: "\u0192", colour: "#b0b0b0", drawn: "#b0b0b0",
                               pointer: "" }),
                look(toggle, { tag: "toggle under the pointer", glyph: "\u0192", colour: "#b0b0b0", drawn: "#b0b0b0",
                               pointer: "over", border: "#777777", fill: "#3a3a3a" }),
                look(toggle, { tag: "toggle pressed", glyph: "\"", colour: "#a5d6a7", drawn: "#a5d6a7",
                               pointer: "pressed", border: "#777777", fill: "#4a4a4a" }),
                look(remove, { tag: "remove", pointer: "" }),
                look(remove, { tag: "remove under the pointer", pointer: "over", fill: "#4a2a2a", drawn: "#ff7b7b" }),
                look(remove, { tag: "remove pressed", pointer: "pressed", fill: "#6a2c2c", drawn: "#ff7b7b" }),
                look(toggle, { tag: "expression toggle at zoom 2", glyph: "\u0192", colour: "#b0b0b0", drawn: "#b0b0b0",
                               pointer: "", zoom: 2 }),
                look(remove, { tag: "remove under the pointer at zoom 2.5", pointer: "over", fill: "#4a2a2a",
                               drawn: "#ff7b7b", zoom: 2.5 }),
                look(toggle, { tag: "text toggle at zoom 1.5", glyph: "\"", colour: "#a5d6a7", drawn: "#a5d6a7",
                               pointer: "", zoom: 1.5 }),
            ]
        }

        function test_glyph_buttons_draw_as_their_framed_text_would(data) {
            const z = data.zoom || 1
            zoomed.scale = z
            Object.assign(framed_text, { removes: data.removes, width: data.width, glyph: data.glyph,
                                         glyph_colour: data.drawn, color: data.fill })
            framed_text.border.color = data.border
            Object.assign(drawn_button, { removes: data.removes, width: data.width, glyph: data.glyph,
                                          glyph_colour: data.colour })
            if (data.pointer !== "")
                mouseMove(drawn_button, data.width / 2, 8)
            if (data.pointer === "pressed")
                mousePress(drawn_button, data.width / 2, 8)
            compare(drawn_button.hovered, data.pointer !== "")
            compare(drawn_button.pressed, data.pointer === "pressed")
            waitForRendering(swatch)
            const image = grabImage(swatch)
            // As the waveform views' comparison: a pixel matches one of the other within one pixel
            // and 24/255, since edges drawn at another scale may fall a pixel apart.
            const near = (a, b) => Math.max(Math.abs(a.r - b.r), Math.abs(a.g - b.g), Math.abs(a.b - b.b)) * 255 <= 24
            const o = Math.round(8 * z), gap = Math.round(24 * z)
            let over = []
            for (let y = 0; y < Math.floor(20 * z); ++y)
                for (let x = 0; x < Math.floor((data.width + 4) * z); ++x) {
                    const a = image.pixel(o + x, o + y)
                    let matched = false
                    for (let dy = -1; dy <= 1 && !matched; ++dy)
                        for (let dx = -1; dx <= 1 && !matched; ++dx)
                            matched = near(a, image.pixel(o + x + dx, o + gap + y + dy))
                    if (!matched)
                        over.push([x, y])
                }
            if (data.pointer === "pressed")
                mouseRelease(drawn_button, data.width / 2, 40)
            mouseMove(top, 5, 5)
            zoomed.scale = 1
            compare(over, [], "pixels more than 24/255 from any within one pixel")
        }

        function test_remove_button() {
            args.append(arg({ name: "arg1" }))
            args.append(arg({ name: "arg2", removable: true }))
            verify(part(0, "remove_button") === null)
            const remove = part(1, "remove_button")
            compare(remove.width, 16)
            compare(remove.tooltip_text, "Remove this argument")
            mouseClick(remove, 8, 8)
            compare(editor.seen, [["remove", 1]])
        }

        function test_a_press_that_slides_off_its_button_clicks_nothing() {
            args.append(arg({ name: "arg1", quote: "\"", value: "/a", quotable: true, removable: true }))
            const toggle = part(0, "mode_toggle")
            const remove = part(0, "remove_button")
            // Onto the gap between the two, onto the other button, below the row.
            mousePress(toggle, 9, 8)
            mouseMove(toggle, 22, 8)
            mouseRelease(toggle, 22, 8)
            mousePress(toggle, 9, 8)
            mouseMove(remove, 8, 8)
            mouseRelease(remove, 8, 8)
            mousePress(remove, 8, 8)
            mouseMove(remove, 8, 30)
            mouseRelease(remove, 8, 30)
            compare(editor.seen, [])
            // Off and back onto its own button: a click.
            mousePress(remove, 8, 8)
            mouseMove(remove, 30, 8)
            mouseMove(remove, 9, 8)
            mouseRelease(remove, 9, 8)
            compare(editor.seen, [["remove", 0]])
            mouseMove(editor, 5, 5)
        }

        function test_choice_chip() {
            args.append(arg({ order_choice: true, value: "pairs", value_editable: false }))
            const chip = part(0, "choice_chip")
            compare(chip.label, "pairs  \u21c4")
            const pill = findChild(chip, "chip_pill")
            compare(pill.x + pill.width, chip.width, "the pill ends at the slot's right edge")
            compare(pill.height, 16)
            compare(String(pill.border.color), "#5b9bff")
            mouseClick(chip, 2, 10)
            compare(editor.seen, [["choice", 0]], "a click anywhere in the slot")
            editor.editable = false
            compare(chip.label, "pairs")
            compare(String(pill.border.color), "#444444")
            mouseClick(chip, chip.width - 5, 10)
            compare(editor.seen.length, 1, "inert while view-only")
        }

        function test_value_text_and_link_label() {
            editor.editable = false
            args.append(arg({ name: "", value: "\"go\"", quote: "\"" }))
            args.append(arg({ plugged_label: "beat" }))
            const label = part(0, "name_label")
            compare(label.width, 0, "an empty name keeps its slot")
            compare(box_of(0, "value_text")[0], 8)
            compare(String(part(0, "value_text").color), "#a5d6a7")
            compare(part(1, "link_label").text, "\u25c0 beat")
            verify(part(1, "link_label").font.italic)
        }

        function test_compact_title_box_data() {
            return [
                { tag: "empty", title: "", width: 28, size: 17 },
                { tag: "one character", title: "+", width: 28, size: 17 },
                { tag: "two characters", title: "..", width: 34, size: 17 },
                { tag: "three characters", title: "and", width: 43, size: 12 },
                { tag: "a combining accent counts once", title: "e\u0301", width: 28, size: 17 },
            ]
        }
        function test_compact_title_box(data) {
            compact.title = data.title
            const t = findChild(compact, "compact_title")
            compare(t.width, data.width)
            compare(t.font.pixelSize, data.size)
            compare(t.x, 200 - 16 - data.width)
            compare(compact.line_width, 200 - 32 - data.width)
        }

        function test_compact_lines() {
            lines.append(arg({ value: "a" }))
            lines.append(arg({ plugged_label: "beat" }))
            lines.append(arg({ value: "s", quote: "\"", value_editable: false }))
            const first = findChild(compact, "value_line_0")
            compare(first.x, 16)
            compare(first.y, 6)
            compare(first.height, 18)
            compare(findChild(compact, "value_line_1").y, 28)
            compare(findChild(compact, "value_line_1").border.width, 0, "a link line has no box")
            const field = findChild(first, "field_input")
            verify(field !== null)
            type_into(field, "")
            keyClick(Qt.Key_End)
            keyClick("b")
            compare(compact.seen, [[0, "ab"]])
            verify(findChild(findChild(compact, "value_line_2"), "field_input") === null)
            compact.editable = false
            tryVerify(() => findChild(first, "field_input") === null, 1000, "no fields while view-only")
            compare(findChild(compact, "value_line_0").border.width, 0)
        }

        // An operator's size counts its values only: a wired line still shows "◀ name" whole, the
        // card widening for it, and its output pin and reported rectangle go with the wider edge.
        function test_a_compact_card_shows_its_links_whole_data() {
            return [
                { tag: "short link fits the row's width", link: "x", wider: false },
                { tag: "long link widens the card", link: "minutes", wider: true },
                { tag: "two-character title", link: "seconds", symbol: "..", wider: true },
            ]
        }
        function test_a_compact_card_shows_its_links_whole(data) {
            stub.node_model.append({ node_id: 9, title: "binop:+", detail: "", node_x: 20, node_y: 20, body_width: 88,
                                     body_height: 52, category: 7, compact: true, extensible: false, has_flow_in: false,
                                     flow_in_connected: false, has_flow_out: false, flow_out_connected: false,
                                     has_value_out: true, value_out_connected: true, value_out_type: 3,
                                     selected: false, symbol: data.symbol || "+",
                                     values: [arg({ plugged_label: data.link, value: "a" }), arg({ value: "2" })] })
            const card = findChild(graph, "node_card_9")
            verify(card !== null)
            const link = findChild(findChild(card, "value_line_0"), "link_text")
            verify(link !== null)
            compare(link.text, "\u25c0 " + data.link)
            verify(!link.truncated, link.text + " elided at " + link.width)
            verify(link.width >= link.implicitWidth)
            compare(card.width > 88, data.wider)
            // The value pin sits on the card's right edge, the title box ends 16 before it.
            const title = findChild(card, "compact_title")
            compare(title.x + title.width, card.width - 16)
            verify(link.mapToItem(card, link.width, 0).x <= title.x)
        }

        // The card adds its node id and hands each edit to the node editor.
        function test_card_passes_edits_with_its_node_id() {
            stub.node_model.append({ node_id: 7, title: "sendOSC", detail: "", node_x: 20, node_y: 20, body_width: 260,
                                     body_height: 120, category: 1, compact: false, extensible: true, has_flow_in: true,
                                     flow_in_connected: false, has_flow_out: true, flow_out_connected: false,
                                     has_value_out: false, value_out_connected: false, value_out_type: 3,
                                     selected: true, symbol: "",
                                     values: [arg({ name: "address", value: "/a", quote: "\"", quotable: true }),
                                              arg({ name: "key", name_editable: true, removable: true }),
                                              arg({ name: "order", value: "pairs", order_choice: true,
                                                    value_editable: false })] })
            const card = findChild(graph, "node_card_7")
            verify(card !== null)
            function card_part(i, name) { return findChild(findChild(card, "argument_row_" + i), name) }
            const value = input_of(card_part(0, "value_field"))
            type_into(value, "")
            keyClick(Qt.Key_End)
            keyClick("b")
            keyClick(Qt.Key_Backspace)
            keyClick(Qt.Key_Backspace)
            keyClick(Qt.Key_Backspace)
            keyClick(Qt.Key_Backspace)
            mouseClick(card_part(0, "mode_toggle"), 9, 8)
            const name = input_of(card_part(1, "name_field"))
            type_into(name, "")
            keyClick(Qt.Key_End)
            keyClick("s")
            mouseClick(card_part(1, "remove_button"), 8, 8)
            mouseClick(card_part(2, "choice_chip"), 5, 10)
            mouseClick(findChild(card, "add_button"), 5, 10)
            const edits = stub.calls.filter(c => c[0] !== "node_clicked")
            compare(edits, [["set_value_text", 7, 0, "/ab"], ["set_value_text", 7, 0, "/a"],
                            ["set_value_text", 7, 0, "/"], ["set_value_text", 7, 0, ""],
                            ["toggle_quote", 7, 0], ["set_value_name", 7, 1, "keys"],
                            ["remove_argument", 7, 1], ["toggle_loop_order", 7], ["add_argument", 7]])
            compare(stub.named("delete_selection"), [], "Backspace in an empty field deletes no node")
            // Compact cards pass their line edits as value edits.
            stub.calls = []
            stub.node_model.setProperty(0, "compact", true)
            stub.node_model.setProperty(0, "symbol", "+")
            const line = findChild(card, "value_line_1")
            type_into(findChild(line, "field_input"), "")
            keyClick(Qt.Key_End)
            keyClick("2")
            compare(stub.calls.filter(c => c[0] === "set_value_text"), [["set_value_text", 7, 1, "12"]])
            compare(findChild(card, "compact_title").text, "+")
        }
    }
}
