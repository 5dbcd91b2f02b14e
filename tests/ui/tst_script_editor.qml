import QtQuick
import QtTest
import Nembra.Ui
import "../../ui/script_editor/ScriptEditorMath.js" as ScriptEditorMath

Item {
    id: top
    width: 1000
    height: 700

    ScriptEditorContent {
        id: content
        width: 700
        height: 500
    }

    Component {
        id: window_component
        ScriptEditorWindow {}
    }

    TestCase {
        id: test
        name: "ScriptEditor"
        when: windowShown

        property var calls: []

        function record(name) {
            return (...args) => calls.push([name].concat(args))
        }

        function initTestCase() {
            for (const name of ["validate_script", "highlight_lua", "run_script", "load_script_file",
                                "save_script_file", "clear_console", "script_view_changed"])
                content[name].connect(record(name))
        }

        function init() {
            content.width = 700
            content.height = 500
            content.cue_id = -1
            content.compile_error = ""
            content.last_run_error = ""
            content.script_parses = true
            content.console_text = ""
            content.set_script_text("")
            if (content.current_view !== 0)
                mouseClick(findChild(content, "code_tab"))
            top.forceActiveFocus()
            calls = []
        }

        function input() { return findChild(content, "code_input") }
        function view() { return findChild(content, "code_view") }

        function script_of(count) {
            const lines = []
            for (let i = 1; i <= count; ++i)
                lines.push(i === 36 ? "print(\"beat \" .. nil) -- line 36" : "sendOsc(\"/line\", " + i + ")")
            return lines.join("\n")
        }
        // Top and bottom of line `line` (from 1) in the code view's visible area.
        function line_in_view(editor, line) {
            const code = findChild(editor, "code_input")
            const v = findChild(editor, "code_view")
            let at = 0
            for (let i = 1; i < line; ++i)
                at = code.text.indexOf("\n", at) + 1
            const r = code.positionToRectangle(at)
            const top = code.mapToItem(v, 0, r.y).y
            return { top: top, bottom: top + r.height }
        }

        function test_title_data() {
            return [
                { tag: "new", name: "", label: "", title: "Script Editor" },
                { tag: "unlabelled cue", name: "Night Drive", label: "", title: "Script Editor - Night Drive" },
                { tag: "global", name: "", label: "Global Script", title: "Script Editor -  : Global Script" },
                { tag: "cue", name: "Night Drive", label: "drop", title: "Script Editor - Night Drive : drop" },
            ]
        }
        function test_title(data) {
            const w = createTemporaryObject(window_component, top)
            compare(w.visible, false)
            compare(w.current_view, 0)
            w.script_name = data.name
            w.script_label = data.label
            compare(w.title, data.title)
        }

        function test_stored_script_fires_only_highlight_and_a_keystroke_checks_first() {
            content.cue_id = 7
            content.script_name = "Night Drive"
            content.stored_script = "x = 1"
            compare(content.code, "x = 1")
            compare(calls, [["highlight_lua", "x = 1"]])
            calls = []
            content.set_script_text("x = 1")
            compare(calls, [["highlight_lua", "x = 1"]], "the same text still recolours")
            calls = []
            mouseClick(input(), 200, 8)
            input().cursorPosition = 5
            keyClick(Qt.Key_2)
            compare(calls, [["validate_script", "x = 12", 7, "Night Drive"], ["highlight_lua", "x = 12"]])
        }

        function test_text_change_data() {
            return [
                { tag: "same", before: "x = 1", after: "x = 1", start: 5, end: 5, text: "" },
                { tag: "typed at the end", before: "x = 1", after: "x = 12", start: 5, end: 5, text: "2" },
                { tag: "middle", before: "a(1)\nb(2)\nc(3)", after: "a(1)\nb(20)\nc(3)", start: 8, end: 8, text: "0" },
                { tag: "removed", before: "abcabc", after: "abc", start: 3, end: 6, text: "" },
                { tag: "repeat keeps the head", before: "aaa", after: "aaaa", start: 3, end: 3, text: "a" },
                { tag: "from empty", before: "", after: "x", start: 0, end: 0, text: "x" },
                { tag: "to empty", before: "xy", after: "", start: 0, end: 2, text: "" },
                // U+1F600 and U+1F601 share their high surrogate; U+1F600 and U+1F680 their low one.
                { tag: "high half shared", before: "a\uD83D\uDE00b", after: "a\uD83D\uDE01b", start: 1, end: 3,
                  text: "\uD83D\uDE01" },
                { tag: "low half shared", before: "a\uD83D\uDE00", after: "a\uD83D\uDE80\uD83D\uDE00", start: 1,
                  end: 1, text: "\uD83D\uDE80" },
                { tag: "pair against a letter", before: "x\uD83C\uDE00", after: "x\uD83D\uDE00", start: 1, end: 3,
                  text: "\uD83D\uDE00" },
            ]
        }
        function test_text_change(data) {
            const c = ScriptEditorMath.text_change(data.before, data.after)
            compare([c.start, c.end, c.text], [data.start, data.end, data.text])
            compare(data.before.substring(0, c.start) + c.text + data.before.substring(c.end), data.after)
        }

        function test_set_script_text_replaces_only_the_changed_range() {
            const lines = []
            for (let i = 0; i < 200; ++i)
                lines.push("sendOsc(\"/deck/" + i + "\", " + i + ")")
            content.set_script_text(lines.join("\n"))
            const doc = input()
            doc.cursorPosition = 0
            lines[100] = "sendOsc(\"/deck/x\", 7) -- \uD83D\uDE00"
            content.set_script_text(lines.join("\n"))
            compare(content.code, lines.join("\n"))
            compare(calls.filter(c => c[0] === "validate_script"), [], "a text put by the program is no edit")
            content.set_script_text("")
            compare(content.code, "")
        }

        function test_tab_inserts_four_spaces_and_keeps_the_focus() {
            mouseClick(input(), 20, 8)
            keyClick(Qt.Key_Tab)
            compare(content.code, "    ")
            verify(input().activeFocus)
        }

        function test_caret_blinks_while_focused_and_is_solid_after_a_move() {
            content.set_script_text("abc\ndef")
            verify(!findChild(content, "caret").visible, "no focus, no caret")
            mouseClick(input(), 5, 8)
            verify(findChild(content, "caret").visible)
            tryCompare(content, "caret_blink_on", false, 1000)
            keyClick(Qt.Key_Right)
            compare(content.caret_blink_on, true)
            compare(findChild(content, "placeholder").visible, false)
        }

        function test_placeholder_shows_only_while_empty_and_unfocused() {
            content.placeholder_text = "-- example"
            verify(findChild(content, "placeholder").visible)
            mouseClick(input(), 20, 8)
            verify(!findChild(content, "placeholder").visible)
            verify(content.caret_shown)
            content.placeholder_text = ""
        }

        function test_the_caret_stays_in_view() {
            // 30 lines in a view of about 10.
            content.height = 380
            let text = ""
            for (let i = 1; i <= 30; ++i)
                text += (i > 1 ? "\n" : "") + "line " + i
            content.set_script_text(text)
            mouseClick(input(), 20, 8)
            input().cursorPosition = text.length
            const v = view()
            const c = input().cursorRectangle
            const bottom = v.height - (c.y - v.contentY)
            verify(Math.abs(bottom - 36) < 1 || Math.abs(v.contentY - (v.contentHeight - v.height)) < 1,
                   "the caret's top stands 36 px above the bottom: " + bottom)
            verify(v.contentY > 0)
            input().cursorPosition = 0
            compare(v.contentY, 0)
            // A 3,000 px line scrolls sideways to its end and back.
            content.set_script_text("x = '" + "w".repeat(300) + "'")
            verify(input().contentWidth > 2000)
            input().cursorPosition = input().length
            verify(v.contentX > 1000)
            verify(v.contentX <= v.contentWidth - v.width)
            input().cursorPosition = 0
            compare(v.contentX, 0)
        }

        // A long script opens at its first line, whole, at every window size; so does a window
        // shown again after its cursor went to the end, and another cue's script in a shown window.
        function test_a_script_opens_at_its_first_line_data() {
            return [
                { tag: "800 x 600", width: 800, height: 600 },
                { tag: "1600 x 1000", width: 1600, height: 1000 },
            ]
        }
        function test_a_script_opens_at_its_first_line(data) {
            const w = createTemporaryObject(window_component, top, { width: data.width, height: data.height })
            w.cue_id = 3
            w.stored_script = script_of(60)
            w.visible = true
            waitForRendering(w.contentItem)
            const code = findChild(w.contentItem, "code_input")
            const v = findChild(w.contentItem, "code_view")
            verify(code.contentHeight > v.height, "the script is taller than the view")
            compare(v.contentY, 0)
            compare(code.cursorPosition, 0)
            const first = line_in_view(w.contentItem, 1)
            verify(first.top >= 0 && first.bottom <= v.height, "line 1 whole: " + JSON.stringify(first))
            code.cursorPosition = code.length
            verify(v.contentY > 0)
            w.hide()
            wait(10)
            w.show()
            tryCompare(v, "contentY", 0, 1000, "shown again at the top")
            code.cursorPosition = code.length
            w.stored_script = script_of(61)
            w.cue_id = 4
            compare(v.contentY, 0, "another cue's script")
            compare(code.cursorPosition, 0)
        }

        // Line numbers stand beside their lines, left of the code, at the top, after wheel
        // scrolling and at the end; three-digit numbers widen the column and stay whole.
        function test_line_numbers_stand_beside_their_lines() {
            content.height = 600
            content.set_script_text(script_of(60))
            const numbers = findChild(content, "line_numbers")
            const gutter = findChild(content, "gutter")
            const v = view()
            compare(numbers.lineCount, 60)
            verify(gutter.x + gutter.width <= v.x, "the numbers are left of the code")
            const check = (label) => {
                for (const line of [1, 36, 60]) {
                    const code_line = line_in_view(content, line)
                    const number_top = numbers.mapToItem(v, 0, (line - 1) * numbers.lineHeight).y
                    verify(Math.abs(number_top - code_line.top) < 1,
                           label + ": number " + line + " at " + number_top + ", its line at " + code_line.top)
                }
            }
            check("top")
            const area = findChild(content, "code_area")
            mouseWheel(area, area.width / 2, area.height / 2, 0, -240)
            verify(v.contentY > 0)
            check("after the wheel")
            mouseClick(input(), 40, 10)
            keyClick(Qt.Key_End, Qt.ControlModifier)
            check("at the end")
            const narrow = gutter.width
            content.set_script_text(script_of(120))
            compare(numbers.lineCount, 120)
            verify(gutter.width > narrow)
            verify(numbers.contentWidth <= numbers.width, "\"120\" is whole")
            verify(!numbers.truncated)
        }

        // The last line is whole at the script's end, and stays shown when an error line takes
        // height from the editor, whether it was reached by typing or by the wheel.
        function test_the_last_line_stays_whole_under_an_error_line() {
            content.height = 600
            content.cue_id = 3
            content.set_script_text(script_of(60))
            const v = view()
            mouseClick(input(), 40, 10)
            keyClick(Qt.Key_End, Qt.ControlModifier)
            const whole = (label) => {
                const last = line_in_view(content, 60)
                verify(last.top >= 0 && last.bottom <= v.height, label + ": " + JSON.stringify(last)
                       + " in a view " + v.height + " high")
            }
            whole("typed to the end")
            content.compile_error = "[string \"cue_3.lua\"]:36: attempt to concatenate a nil value (field 'x') "
                    + "while the deck was playing; the script stays stopped until it is fixed"
            tryVerify(() => findChild(content, "status_block").height > 20, 1000, "the error line is laid out")
            whole("with the error line")
            content.compile_error = ""
            top.forceActiveFocus()
            const area = findChild(content, "code_area")
            mouseWheel(area, area.width / 2, area.height / 2, 0, -4000)
            whole("wheeled to the end")
            content.last_run_error = "[10:00:00] [string \"cue_3.lua\"]:36: attempt to concatenate a nil value"
            tryVerify(() => findChild(content, "status_block").height > 20, 1000, "the run error is laid out")
            whole("with the last run's error")
        }

        function test_follow_caret_data() {
            return [
                { tag: "inside", offset: 0, caret: 100, view: 300, limit: -500, m: 12, extra: 24, expected: 0 },
                { tag: "below", offset: 0, caret: 290, view: 300, limit: -500, m: 12, extra: 24, expected: -26 },
                { tag: "below the end", offset: 0, caret: 900, view: 300, limit: -500, m: 12, extra: 24,
                  expected: -500 },
                { tag: "above", offset: -200, caret: 100, view: 300, limit: -500, m: 12, extra: 24, expected: -88 },
                { tag: "above the start", offset: -200, caret: 5, view: 300, limit: -500, m: 12, extra: 24,
                  expected: 0 },
            ]
        }
        function test_follow_caret(data) {
            compare(ScriptEditorMath.follow_caret(data.offset, data.caret, data.view, data.limit, data.m, data.extra),
                    data.expected)
        }

        function test_tabs_switch_the_view_and_fire_once() {
            const graph = findChild(content, "node_graph_view")
            verify(!graph.visible)
            mouseClick(findChild(content, "code_tab"))
            compare(calls, [], "the shown view's tab does nothing")
            mouseClick(findChild(content, "graph_tab"))
            compare(content.current_view, 1)
            verify(graph.visible)
            const keys = findChild(graph, "graph_focus")
            verify(keys.activeFocus, "the graph takes the keyboard")
            compare(graph.color, Qt.color("#161616"))
            compare(keys.Accessible.name, "Node Editor")
            compare(findChild(content, "graph_tab").background, Qt.color("#4b4b4b"))
            compare(findChild(content, "code_tab").background, Qt.color("#1f1f1f"))
            mouseClick(findChild(content, "graph_tab"))
            mouseClick(findChild(content, "code_tab"))
            compare(calls, [["script_view_changed", 1], ["script_view_changed", 0]])
            // The graph view lies 1 px inside the frame; its canvas size is the window's output.
            const frame = findChild(content, "editor_frame")
            compare(graph.width, frame.width - 2)
            compare(graph.height, frame.height - 2)
            compare(content.graph_view_width, keys.width)
            compare(content.graph_view_height, keys.height)
        }

        function test_a_script_that_does_not_parse_turns_the_window_dark_red() {
            const ground = findChild(content, "content_background")
            compare(ground.color, Qt.color("#1e1e1e"))
            content.script_parses = false
            compare(ground.color, Qt.color("#460000"))
            content.script_parses = true
            compare(ground.color, Qt.color("#1e1e1e"))
        }

        function test_run_only_for_cue_scripts_data() {
            return [
                { tag: "global", cue: -1, run: false, minimum: 365 },
                { tag: "cue", cue: 4, run: true, minimum: 450 },
            ]
        }
        function test_run_only_for_cue_scripts(data) {
            content.cue_id = data.cue
            const run = findChild(content, "run_button")
            compare(run.visible, data.run)
            compare(content.minimum_width, data.minimum)
            // Load and Save stay at the right end.
            compare(findChild(content, "save_button").x + 80, content.width - 20)
            compare(findChild(content, "load_button").x + 165, content.width - 20)
            if (data.run) {
                compare(run.x, 165)
                content.compile_error = "syntax error"
                mouseClick(run)
                compare(calls, [["run_script"]], "a broken script still runs")
            }
            mouseClick(findChild(content, "load_button"))
            mouseClick(findChild(content, "save_button"))
            compare(calls.slice(-2), [["load_script_file"], ["save_script_file"]])
        }

        function test_status_lines_data() {
            return [
                { tag: "none", compile: "", run: "", block: false, lines: [] },
                { tag: "run only", compile: "", run: "[10:00:00] boom", block: true,
                  lines: ["Last run failed [10:00:00] boom"] },
                { tag: "both", compile: "syntax error", run: "x", block: true,
                  lines: ["syntax error", "Last run failed x"] },
            ]
        }
        function test_status_lines(data) {
            const frame = findChild(content, "editor_frame")
            const tall = frame.height
            content.compile_error = data.compile
            content.last_run_error = data.run
            const block = findChild(content, "status_block")
            compare(block.visible, data.block)
            const shown = [findChild(content, "error_line"), findChild(content, "last_run_line")]
                .filter(t => t.visible).map(t => t.text)
            compare(shown, data.lines)
            if (data.block) {
                compare(frame.height, tall - block.implicitHeight, "the editor frame gives up the height")
                compare(findChild(content, "error_line").color, Qt.color("#ff0000"))
                compare(findChild(content, "last_run_line").color, Qt.color("#ff9600"))
            }
            content.compile_error = ""
            content.last_run_error = ""
            compare(frame.height, tall)
        }

        function test_console_is_22_percent_and_follows_its_end() {
            const box = findChild(content, "console_box")
            compare(box.height, 0.22 * 480)
            const v = findChild(content, "console_view")
            compare(v.contentHeight, v.height, "an empty console cannot scroll")
            let text = ""
            for (let i = 1; i <= 60; ++i)
                text += (i > 1 ? "\n" : "") + "line " + i
            content.console_text = text
            tryCompare(v, "contentY", v.contentHeight - v.height)
            v.contentY = 0
            content.console_text = text
            wait(0)
            compare(v.contentY, 0, "the same text does not move the view")
            content.console_text = text + "\nline 61"
            tryCompare(v, "contentY", v.contentHeight - v.height)
            verify(v.contentY > 0)
            mouseClick(findChild(content, "clear_link"))
            compare(calls, [["clear_console"]])
        }

        // The least height leaves `least` px of editor frame beside the other rows and the
        // console's 22 %, and one pixel less does not.
        function test_minimum_height_data() {
            return [
                { tag: "empty frame", toolbar: 35, status: 0, header: 21, least: 0 },
                { tag: "four lines of code", toolbar: 35, status: 0, header: 21, least: 99 },
                { tag: "graph under two status lines", toolbar: 35, status: 46, header: 21, least: 230 },
                { tag: "a tall status block", toolbar: 35, status: 400, header: 21, least: 99 },
            ]
        }
        function test_minimum_height(data) {
            const frame_at = (height) => {
                const inner = height - 20
                return ScriptEditorMath.editor_frame_height(inner, data.toolbar, data.status, data.header, 0.22 * inner)
            }
            const least = ScriptEditorMath.minimum_height(data.toolbar, data.status, data.header, data.least)
            verify(frame_at(least) >= data.least - 1e-9, "frame " + frame_at(least) + " at " + least)
            if (data.least > 0)
                verify(frame_at(least - 1) < data.least, "one pixel less is too little")
        }

        // At its least size the window shows the toolbar, four whole lines of code or the graph's
        // bars with cards between them, the status lines and the console, each inside the window.
        // Save goes to a file; the window says so, and when the script itself is stored, beside
        // the buttons where the row has room and in Save's tooltip at any width.
        function test_save_and_the_store_are_told_apart_data() {
            return [
                { tag: "cue", cue: 4, note: "Stored with the cue on Run and on close", when: "**Run** and when this window closes" },
                { tag: "global", cue: -1, note: "Stored when this window closes", when: "global script is stored when this window closes" },
            ]
        }
        function test_save_and_the_store_are_told_apart(data) {
            content.cue_id = data.cue
            waitForRendering(content)
            const note = findChild(content, "store_note")
            compare(note.text, data.note)
            verify(note.visible, "shown at 700 px")
            const load = findChild(content, "load_button")
            const run = findChild(content, "run_button")
            const right = note.x + note.width
            verify(right <= load.x, "the note runs under Load")
            verify(note.x + note.width - note.contentWidth >= (data.cue !== -1 ? run.x + run.width : 145), "under Run or the tabs")
            const tip = findChild(content, "save_tooltip")
            verify(tip.text.indexOf(".lua file") >= 0, tip.text)
            verify(tip.text.indexOf(data.when) >= 0, tip.text)
            mouseMove(findChild(content, "save_button"), 10, 10)
            tryVerify(() => tip.tip && tip.tip.opened, 3000)
            mouseMove(top, 990, 690)
            tryVerify(() => tip.tip === null, 2000)
            // Too narrow for the note whole: it goes rather than cut or run under the buttons.
            content.width = content.minimum_width
            waitForRendering(content)
            verify(!note.visible || note.implicitWidth <= note.width)
            verify(!note.visible || note.x + note.width <= load.x)
        }

        function test_at_its_least_size_every_row_shows_data() {
            const error = "[string \"cue_4.lua\"]:36: attempt to concatenate a nil value (local 'bar') while "
                    + "the deck was playing; the script stays stopped until it is fixed"
            return [
                { tag: "global script, code", cue: -1, compile: "", run: "", view: 0 },
                { tag: "cue script with both errors, code", cue: 4, compile: error, run: error, view: 0 },
                { tag: "global script, graph", cue: -1, compile: "", run: "", view: 1 },
                { tag: "cue script with both errors, graph", cue: 4, compile: error, run: error, view: 1 },
            ]
        }
        function test_at_its_least_size_every_row_shows(data) {
            content.cue_id = data.cue
            content.set_script_text(script_of(20))
            content.compile_error = data.compile
            content.last_run_error = data.run
            content.graph_editable = true
            content.graph_status_text = "70 nodes, 17 calls, 94 links"
            if (data.view === 1)
                mouseClick(findChild(content, "graph_tab"))
            // The status lines and the graph's bars wrap at the new width first.
            content.width = content.minimum_width
            waitForRendering(content)
            content.height = content.minimum_height
            waitForRendering(content)
            compare(content.height, content.minimum_height, "nothing changed the least height after the layout")
            const box = findChild(content, "console_box")
            verify(box.y + box.height <= content.height - 10 + 1e-6,
                   "console " + box.y + " + " + box.height + " in " + content.height)
            const block = findChild(content, "status_block")
            const frame = findChild(content, "editor_frame")
            compare(block.y, frame.y + frame.height)
            verify(block.y + (block.visible ? block.height : 0) <= findChild(content, "console_title").parent.y + 1e-6)
            if (data.view === 0) {
                const fourth = line_in_view(content, 4)
                verify(fourth.bottom <= view().height, "line 4 whole: " + JSON.stringify(fourth) + " in " + view().height)
            } else {
                const bar = findChild(content, "toolbar_row")
                compare(bar.height, bar.needed_height, "the graph's toolbar whole")
                verify(content.graph_view_height >= 4 * 24, "cards " + content.graph_view_height + " px high")
                compare(findChild(content, "status_line").text, "70 nodes, 17 calls, 94 links")
            }
            content.graph_editable = false
            content.graph_status_text = ""
        }

        // The window itself grows to its least height when that rises: a wrapped error line, the
        // Graph tab.
        function test_the_window_grows_to_its_least_height() {
            const w = createTemporaryObject(window_component, top, { width: 450, height: 300 })
            w.cue_id = 4
            w.visible = true
            w.height = w.minimumHeight
            waitForRendering(w.contentItem)
            const before = w.height
            w.compile_error = "[string \"cue_4.lua\"]:36: attempt to concatenate a nil value (local 'bar') while "
                    + "the deck was playing; the script stays stopped until it is fixed"
            tryVerify(() => w.minimumHeight > before, 1000, "the error lines raise the least height")
            compare(w.height, w.minimumHeight)
            const with_error = w.height
            mouseClick(findChild(w.contentItem, "graph_tab"))
            tryVerify(() => w.minimumHeight > with_error, 1000, "the graph raises the least height")
            compare(w.height, w.minimumHeight)
            const box = findChild(w.contentItem, "console_box")
            verify(box.y + box.height <= w.height - 10 + 1e-6)
            // Back on the Code tab with the error gone it gives the growth back.
            mouseClick(findChild(w.contentItem, "code_tab"))
            tryCompare(w, "height", with_error)
            w.compile_error = ""
            tryCompare(w, "height", before)
            compare(w.minimumHeight, before)
            // A height the person chose stays after the Graph tab has come and gone.
            w.height = before + 120
            tryCompare(w, "height", before + 120)
            mouseClick(findChild(w.contentItem, "graph_tab"))
            mouseClick(findChild(w.contentItem, "code_tab"))
            tryCompare(w, "current_view", 0)
            compare(w.height, before + 120)
        }

        function test_a_shorter_window_shrinks_only_the_editor_frame_and_the_console() {
            const frame = findChild(content, "editor_frame")
            const before = frame.height
            content.height = 400
            compare(findChild(content, "console_box").height, 0.22 * 380)
            compare(frame.height, before - 100 + 0.22 * 100)
        }
    }
}
