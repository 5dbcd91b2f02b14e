import QtQuick
import QtTest
import Nembra.Ui
import Nembra.Controller

Item {
    id: top
    width: 1200
    height: 900

    AppBridge { id: bridge }

    MainWindowContent {
        id: content
        width: 1200
        height: 900
        bridge: bridge
    }

    Component {
        id: content_component
        MainWindowContent { width: 1000; height: 800 }
    }
    Component {
        id: window_component
        MainWindow {}
    }

    TestCase {
        id: test
        name: "MainWindow"
        when: windowShown

        property var calls: []

        function record(name) {
            return (...args) => calls.push([name].concat(args))
        }

        function initTestCase() {
            bridge.init_deck_models()
            bridge.live_toggled.connect(record("live_toggled"))
            bridge.select_live_deck.connect(record("select_live_deck"))
            bridge.mixer_filter_changed.connect(record("mixer_filter_changed"))
            bridge.mixer_assignment_changed.connect(record("mixer_assignment_changed"))
            bridge.project_name_changed.connect(record("project_name_changed"))
            content.layout_changed.connect(record("layout_changed"))
            content.open_settings.connect(record("open_settings"))
            content.open_timecode_overlay.connect(record("open_timecode_overlay"))
            content.open_feedback.connect(record("open_feedback"))
        }

        function init() {
            content.width = 1200
            content.height = 900
            content.stacked_layout = false
            bridge.deck_count = 4
            bridge.two_deck_mode = false
            bridge.live = false
            bridge.live_deck = 0
            bridge.project_name = "Show"
            bridge.current_month = 3
            set_notices({})
            bridge.source_hint = ""
            content.focus_shortcuts()
            calls = []
        }

        function part(name) {
            return findChild(content, name)
        }

        function set_decks(n) {
            bridge.two_deck_mode = n === 2
            if (n !== 2)
                bridge.deck_count = n
            compare(bridge.visible_deck_count, n)
        }

        // ---- the deck area's notice ----------------------------------------------------------

        function test_deck_notice_data() {
            const hint = "No source heard yet: players send to 127.0.0.1:3650 (Settings \u2192 Main)"
            const no_live = "No live deck: cues fire only from the live deck. "
                + "Click a deck's number (or press its number key) to make it live."
            return [
                { tag: "nothing heard", choices: [], cues_on: 2, live: 0, want: hint },
                { tag: "nothing heard, a deck live", choices: [], cues_on: 0, live: 1, want: hint },
                { tag: "heard, no cues", choices: ["10.0.0.7"], cues_on: 0, live: 0, want: "" },
                { tag: "heard, cues, no live deck", choices: ["10.0.0.7"], cues_on: 2, live: 0, want: no_live },
                { tag: "heard, cues, a live deck", choices: ["10.0.0.7"], cues_on: 2, live: 3, want: "" },
                { tag: "cues only on a hidden deck", choices: ["10.0.0.7"], cues_on: 5, live: 0, want: "" }
            ]
        }

        function test_deck_notice(row) {
            bridge.source_hint = "No source heard yet: players send to 127.0.0.1:3650 (Settings \u2192 Main)"
            bridge.filter_choices = row.choices
            for (let i = 0; i < 6; ++i)
                bridge.deck(i).cue_rows.set_rows(i + 1 === row.cues_on ? [{ label: "Drop" }] : [])
            bridge.live_deck = row.live
            const notice = part("deck_notice")
            compare(notice.text, row.want)
            compare(notice.Accessible.name, row.want)
            for (let i = 0; i < 6; ++i)
                bridge.deck(i).cue_rows.set_rows([])
            bridge.filter_choices = []
        }

        // Where the row leaves the notice too little width it wraps, whole, and the row grows to
        // hold it above the decks; the address and port stay on one line.
        function test_deck_notice_wraps_whole_data() {
            return [
                { tag: "900 x 780, six stacked", width: 900, height: 780, stacked: true, decks: 6, lines: 2 },
                { tag: "720 x 600, grid at its narrowest", width: 720, height: 600, stacked: false, decks: 4, lines: 1 },
                { tag: "900 x 780, grid", width: 900, height: 780, stacked: false, decks: 4, lines: 1 },
                { tag: "1600 x 900, grid", width: 1600, height: 900, stacked: false, decks: 4, lines: 1 }
            ]
        }

        function test_deck_notice_wraps_whole(row) {
            const address = "127.0.0.1:3650"
            bridge.source_hint = "No source heard yet: players send to " + address + " (Settings \u2192 Main)"
            bridge.filter_choices = []
            content.width = row.width
            content.height = row.height
            content.stacked_layout = row.stacked
            set_decks(row.decks)
            waitForItemPolished(part("mixer_row"))
            const notice = part("deck_notice")
            tryVerify(() => notice.lineCount >= row.lines, 2000, "lines: " + notice.lineCount)
            verify(!notice.truncated)
            compare(notice.text, bridge.source_hint)
            verify(notice.height >= notice.contentHeight - 0.5, notice.height + " < " + notice.contentHeight)
            verify(notice.contentWidth <= notice.width + 0.5, notice.contentWidth + " > " + notice.width)
            const box = notice.mapToItem(content, 0, 0, notice.width, notice.height)
            verify(box.x + box.width <= content.width, "the notice runs past the window: " + (box.x + box.width))
            const decks = part("deck_view")
            verify(box.y + box.height <= decks.y + 0.5, "the notice runs into the decks: " + (box.y + box.height)
                   + " > " + decks.y)
            // The address and port never break: on one line, the hint's own width fits them there.
            const metrics = Qt.createQmlObject("import QtQuick; TextMetrics {}", test)
            metrics.font = notice.font
            metrics.text = address
            verify(metrics.advanceWidth <= notice.width, "no line holds " + address)
            metrics.destroy()
        }

        // ---- keys -------------------------------------------------------------------------

        function test_tab_twice_reports_both_arrangements() {
            keyClick(Qt.Key_Tab)
            compare(content.stacked_layout, true)
            keyClick(Qt.Key_Tab)
            compare(content.stacked_layout, false)
            compare(calls, [["layout_changed", true], ["layout_changed", false]])
        }

        function test_program_setting_the_arrangement_reports_nothing() {
            content.stacked_layout = true
            compare(calls, [])
        }

        function test_space_asks_for_the_opposite_and_leaves_live_alone_data() {
            return [{ tag: "off air", live: false, want: true }, { tag: "on air", live: true, want: false }]
        }

        function test_space_asks_for_the_opposite_and_leaves_live_alone(row) {
            bridge.live = row.live
            keyClick(Qt.Key_Space)
            keyClick(Qt.Key_Space)
            compare(calls, [["live_toggled", row.want], ["live_toggled", row.want]])
            compare(bridge.live, row.live)
        }

        function test_settings_keys_data() {
            return [
                { tag: "comma", mods: Qt.NoModifier, want: 1 },
                { tag: "Ctrl+comma", mods: Qt.ControlModifier, want: 1 },
                { tag: "Alt+comma", mods: Qt.AltModifier, want: 0 }
            ]
        }

        function test_settings_keys(row) {
            keyClick(Qt.Key_Comma, row.mods)
            compare(calls.filter((c) => c[0] === "open_settings").length, row.want)
        }

        function test_digits_select_shown_decks_data() {
            return [
                { tag: "4 decks, 4", decks: 4, key: Qt.Key_4, mods: Qt.NoModifier, want: [4] },
                { tag: "4 decks, 5", decks: 4, key: Qt.Key_5, mods: Qt.NoModifier, want: [] },
                { tag: "4 decks, 6", decks: 4, key: Qt.Key_6, mods: Qt.NoModifier, want: [] },
                { tag: "6 decks, 6", decks: 6, key: Qt.Key_6, mods: Qt.NoModifier, want: [6] },
                { tag: "6 decks, Shift+5", decks: 6, key: Qt.Key_5, mods: Qt.ShiftModifier, want: [5] },
                { tag: "2 decks, 3", decks: 2, key: Qt.Key_3, mods: Qt.NoModifier, want: [] },
                { tag: "2 decks, Shift+2", decks: 2, key: Qt.Key_2, mods: Qt.ShiftModifier, want: [2] },
                { tag: "2 decks, Ctrl+1", decks: 2, key: Qt.Key_1, mods: Qt.ControlModifier, want: [] }
            ]
        }

        function test_digits_select_shown_decks(row) {
            set_decks(row.decks)
            content.focus_shortcuts()
            keyClick(row.key, row.mods)
            compare(calls, row.want.map((n) => ["select_live_deck", 0, 0, n]))
        }

        function test_no_shortcut_while_the_name_field_has_focus() {
            const field = part("project_name_field")
            mouseClick(field)
            verify(field.activeFocus)
            for (const key of [Qt.Key_1, Qt.Key_Space, Qt.Key_Comma, Qt.Key_Tab])
                keyClick(key)
            compare(content.stacked_layout, false)
            compare(calls.filter((c) => c[0] !== "project_name_changed"), [])
            keyClick(Qt.Key_Return)
            verify(!field.activeFocus)
            calls = []
            keyClick(Qt.Key_1)
            compare(calls, [["select_live_deck", 0, 0, 1]])
        }

        function test_a_background_click_gives_the_keys_back() {
            const field = part("project_name_field")
            mouseClick(field)
            verify(field.activeFocus)
            mouseClick(content, 600, 600)
            verify(!field.activeFocus)
            calls = []
            keyClick(Qt.Key_2)
            compare(calls, [["select_live_deck", 0, 0, 2]])
        }

        // ---- parts per deck count and arrangement -----------------------------------------

        function test_parts_data() {
            return [
                { tag: "grid, 2", decks: 2, stacked: false, compact: false, grid: [1, 2], stack: 0, filler: false },
                { tag: "grid, 4", decks: 4, stacked: false, compact: false, grid: [1, 2, 3, 4], stack: 0, filler: false },
                { tag: "grid, 6", decks: 6, stacked: false, compact: false, grid: [1, 2, 3, 4], stack: 0, filler: false },
                { tag: "stacked, 2", decks: 2, stacked: true, compact: false, grid: [], stack: 2, filler: true },
                { tag: "stacked, 4", decks: 4, stacked: true, compact: false, grid: [], stack: 4, filler: false },
                { tag: "stacked, 6", decks: 6, stacked: true, compact: true, grid: [], stack: 6, filler: false }
            ]
        }

        function test_parts(row) {
            set_decks(row.decks)
            content.stacked_layout = row.stacked
            waitForRendering(content)
            compare(part("top_clock") !== null, row.compact, "clock in the top row")
            compare(part("project_bar") !== null, !row.compact, "wide project bar")
            compare(part("compact_project_label") !== null, row.compact, "Project: in the mixer row")
            compare(part("compact_name_field") !== null, row.compact, "name field in the mixer row")
            compare(part("compact_spacer").visible, row.compact, "spacer")
            compare(part("settings_button") !== null, row.compact, "cog in the header bar")
            compare(part("layout_button") !== null, !row.compact, "layout button")
            compare(part("layout_switch").visible, true, "the layout switch in words")
            compare(part("layout_switch").text, row.stacked ? "Grid layout" : "Stacked layout")
            compare(part("grid_hidden_decks").visible, row.decks === 6 && !row.stacked, "where decks 5 and 6 are")
            compare(part("deck_grid") !== null, !row.stacked)
            compare(part("deck_stack") !== null, row.stacked)
            const grid_decks = []
            for (let n = 1; n <= 6; ++n) {
                const cell = part("deck_cell_" + n)
                if (cell && !cell.stacked)
                    grid_decks.push(n)
            }
            compare(grid_decks, row.grid)
            if (row.stacked) {
                for (let n = 1; n <= 6; ++n)
                    compare(part("deck_cell_" + n) !== null, n <= row.stack, "stacked deck " + n)
            }
            compare(part("two_deck_filler") !== null, row.filler, "two-deck filler")
        }

        function test_deck_count_change_in_the_stack_swaps_the_filler() {
            set_decks(6)
            content.stacked_layout = true
            waitForRendering(content)
            set_decks(2)
            waitForRendering(content)
            verify(part("two_deck_filler") !== null)
            verify(part("deck_cell_3") === null)
            set_decks(4)
            waitForRendering(content)
            verify(part("two_deck_filler") === null)
            verify(part("deck_cell_4") !== null)
        }

        function test_stack_geometry_data() {
            return [
                { tag: "4 decks", decks: 4, spacing: 20, minimum: 120 },
                { tag: "6 decks", decks: 6, spacing: 10, minimum: 100 }
            ]
        }

        function test_stack_geometry(row) {
            set_decks(row.decks)
            content.stacked_layout = true
            waitForRendering(content)
            const stack = part("deck_stack")
            const first = part("deck_cell_1"), second = part("deck_cell_2")
            compare(first.x, 15)
            compare(first.width, content.width - 30)
            compare(first.y, 15)
            fuzzyCompare(second.y - (first.y + first.height), row.spacing, 0.01)
            for (let n = 1; n <= row.decks; ++n)
                verify(part("deck_cell_" + n).height >= row.minimum * content.ui_scale - 0.01)
            verify(stack.bounds.min >= row.decks * row.minimum + (row.decks - 1) * row.spacing + 30 - 0.01)
        }

        function box(item) {
            const p = item.mapToItem(content, 0, 0)
            return { x: p.x, y: p.y, w: item.width, h: item.height }
        }
        function overlap(a, b) {
            return a.x < b.x + b.w - 0.5 && b.x < a.x + a.w - 0.5 && a.y < b.y + b.h - 0.5 && b.y < a.y + a.h - 0.5
        }
        function inside(a, b) {
            return a.x >= b.x - 0.5 && a.y >= b.y - 0.5 && a.x + a.w <= b.x + b.w + 0.5 && a.y + a.h <= b.y + b.h + 0.5
        }

        // Each grid card's header takes the height it asks for and holds the title, tempo and
        // timecode side by side or on two lines, never over each other.
        function check_grid_headers(step) {
            for (let n = 1; n <= 4; ++n) {
                const panel = part("deck_cell_" + n).panel
                const header = findChild(panel, "header")
                const what = step + ", deck " + n
                fuzzyCompare(header.height, panel.header_height, 0.5, what + ": header height")
                const title = box(findChild(panel, "title_block")), tempo = box(findChild(panel, "tempo"))
                const timecode = box(findChild(panel, "timecode_block")), frame = box(header)
                verify(!overlap(title, tempo) && !overlap(title, timecode) && !overlap(tempo, timecode),
                       what + ": title, tempo and timecode overlap")
                for (const b of [title, tempo, timecode])
                    verify(inside(b, frame) && b.h >= 18 * content.ui_scale, what + ": a header line is cut")
                // The pickers side by side at their full height, whatever the card was as it grew.
                const pickers = findChild(panel, "source_pickers")
                const source = box(findChild(pickers, "source_dropdown")), player = box(findChild(pickers, "player_dropdown"))
                verify(!pickers.stacked, what + ": the pickers are stacked in a grid card")
                fuzzyCompare(source.y, player.y, 0.5, what + ": the player is not beside the source")
                for (const b of [source, player])
                    verify(b.h >= Math.min(30, pickers.height) - 0.5 && b.w >= 40, what + ": a picker is squashed: "
                           + JSON.stringify(b))
                verify(!overlap(source, player), what + ": the pickers overlap")
            }
        }

        function test_grid_cards_whole_after_a_layout_switch_data() {
            return [
                { tag: "1200x900", width: 1200, height: 900 },
                { tag: "1280x720", width: 1280, height: 720 },
                { tag: "2560x1440", width: 2560, height: 1440 }
            ]
        }

        function test_grid_cards_whole_after_a_layout_switch(row) {
            set_decks(4)
            // Picks made, as a person makes them before switching.
            bridge.filter_choices = ["127.0.0.7", "Local", "127.0.0.12"]
            for (let r = 0; r < 4; ++r) {
                bridge.deck(r).filter_index = r % 3
                bridge.deck(r).player_index = r
            }
            content.width = row.width
            content.height = row.height
            waitForRendering(content)
            check_grid_headers("opened")
            keyClick(Qt.Key_Tab)
            waitForRendering(content)
            compare(part("deck_stack") !== null, true)
            keyClick(Qt.Key_Tab)
            waitForRendering(content)
            verify(part("deck_grid") !== null)
            check_grid_headers("grid -> stacked -> grid")
            bridge.filter_choices = []
            for (let r = 0; r < 4; ++r) {
                bridge.deck(r).filter_index = -1
                bridge.deck(r).player_index = -1
            }
        }

        // A grid card's cue list shows its header and first row whole even in a low window (scale
        // 0.8 at 1280 x 720); more cues than fit show the thumb before anyone scrolls, and the
        // wheel over the rows brings the later ones into view.
        function test_grid_cue_lists_show_a_whole_row_and_scroll_data() {
            return [
                { tag: "1280x720", width: 1280, height: 720 },
                { tag: "1200x900", width: 1200, height: 900 },
                { tag: "2560x1440", width: 2560, height: 1440 }
            ]
        }

        function test_grid_cue_lists_show_a_whole_row_and_scroll(row) {
            set_decks(4)
            const many = []
            for (let i = 0; i < 40; ++i)
                many.push({ label: "Cue " + (i + 1), timecode: "00:01:00:00", beatgrid: "1.1", time: i })
            bridge.deck(0).cue_rows.set_rows(many)
            bridge.deck(1).cue_rows.set_rows([many[0]])
            const w = createTemporaryObject(window_component, test, { bridge: bridge, width: row.width,
                                                                      height: row.height, visible: true })
            waitForRendering(w.contentItem)
            try {
                for (let n = 1; n <= 2; ++n) {
                    const rows = findChild(findChild(w.contentItem, "deck_cell_" + n).panel, "cue_rows")
                    verify(rows.height >= 30, "deck " + n + ": the first row is cut to " + rows.height + " px")
                    const bottom = rows.mapToItem(w.contentItem, 0, rows.height).y
                    verify(bottom <= w.height + 0.5, "deck " + n + ": the list runs out of the window")
                }
                const panel = findChild(w.contentItem, "deck_cell_1").panel
                const rows = findChild(panel, "cue_rows"), thumb = findChild(panel, "thumb")
                verify(thumb !== null, "40 cues: no thumb")
                tryCompare(findChild(panel, "scroll_bar"), "recently_scrolled", false, 1500)
                wait(300)  // past the fade
                verify(thumb.parent.opacity > 0.3, "40 cues: the thumb is hidden at rest")
                verify(thumb.height >= 20 && thumb.y + thumb.height <= rows.height + 0.5)
                mouseWheel(rows, rows.width / 2, Math.min(15, rows.height / 2), 0, -120)
                tryVerify(() => rows.contentY > 0, 1000, "the wheel did not scroll the cues")
                tryVerify(() => thumb.y > 0, 1000, "the thumb did not follow")
                compare(findChild(findChild(w.contentItem, "deck_cell_2").panel, "thumb"), null,
                        "one cue that fits: no thumb")
            } finally {
                bridge.deck(0).cue_rows.set_rows([])
                bridge.deck(1).cue_rows.set_rows([])
            }
        }

        // A window lower than the decks' minimum keeps every deck whole and scrolls them: the wheel
        // over a deck's badge brings the lower row into view. A window that holds them does not scroll.
        function test_decks_scroll_in_a_low_window_data() {
            return [
                { tag: "grid at its minimum", stacked: false, width: 720, height: 480, scrolls: true },
                { tag: "grid at its opening size", stacked: false, width: 1200, height: 900, scrolls: false },
                { tag: "six stacked decks at their minimum", stacked: true, decks: 6, width: 900, height: 780,
                  scrolls: false }
            ]
        }

        function test_decks_scroll_in_a_low_window(row) {
            set_decks(row.decks || 4)
            const w = createTemporaryObject(window_component, test, { bridge: bridge, stacked_layout: row.stacked,
                                                                      visible: true })
            w.width = row.width
            w.height = row.height
            waitForRendering(w.contentItem)
            compare(w.width, row.width)
            compare(w.height, row.height)
            const view = findChild(w.contentItem, "deck_view")
            compare(view.interactive, row.scrolls)
            const field = findChild(w.contentItem, "project_name_field")
            if (field) {
                const mixer = findChild(w.contentItem, "mixer_source")
                verify(field.mapToItem(w.contentItem, 0, field.height).y <= mixer.mapToItem(w.contentItem, 0, 0).y + 0.5,
                       "the project field runs into the mixer row")
            }
            const last = findChild(w.contentItem, "deck_cell_" + (row.decks || 4))
            const bottom = () => last.mapToItem(w.contentItem, 0, last.height).y
            for (let n = 1; n <= (row.decks || 4); ++n) {
                const cell = findChild(w.contentItem, "deck_cell_" + n)
                verify(cell.height >= cell.panel_minimum_height - 0.5, "deck " + n + " is squeezed below its minimum")
            }
            if (!row.scrolls) {
                verify(bottom() <= w.height + 0.5, "the last deck runs out of the window")
                return
            }
            verify(bottom() > w.height, "the last deck fits without scrolling")
            // Over the left decks' badges, which are not the waveform's wheel zoom.
            for (let i = 0; i < 20 && bottom() > w.height + 0.5; ++i) {
                mouseWheel(view, 40, view.height / 2, 0, -120)
                wait(20)
            }
            verify(bottom() <= w.height + 0.5, "the wheel does not bring the last deck into view")
            verify(findChild(w.contentItem, "deck_scroll_bar").needed)
        }

        function test_grid_panels_share_the_row() {
            set_decks(4)
            waitForRendering(content)
            const left = part("deck_cell_1"), right = part("deck_cell_2")
            fuzzyCompare(left.width, 575, 0.01)
            fuzzyCompare(right.x, 15 + 575 + 20, 0.01)
            content.width = 720
            content.height = 480
            waitForRendering(content)
            fuzzyCompare(left.width, 335, 0.01)
            verify(part("deck_cell_3").mapToItem(content, 0, 0).y > left.mapToItem(content, 0, 0).y + left.height)
        }

        function test_months_data() {
            const rows = []
            for (let m = 1; m <= 12; ++m)
                rows.push({ tag: "month " + m, month: m, ribbon: [6, 7, 10, 11, 12].indexOf(m) >= 0 })
            return rows
        }

        function test_months(row) {
            bridge.current_month = row.month
            const ribbon = part("ribbon_part").item
            compare(ribbon !== null, row.ribbon)
            if (ribbon)
                compare(ribbon.objectName, "ribbon_" + row.month)
        }

        // ---- the project file's notices ------------------------------------------------------

        readonly property var long_notices: ({
            project_not_saved: "project.ods is not saved: the disk is full (No space left on device); the program keeps its changes and tries again",
            project_held: "project.ods can't be read right now: it ends in the middle of its content.xml (a copy or a save still under way?); the program keeps its changes and writes them once it can",
            project_open_elsewhere: "project.ods is open in LibreOffice (Rida Dodu, since 21:04): the program's changes are kept and merged into it",
            project_conflict: "Cue 12 \"Drop\": the file's time 00:00:55 was kept over the program's 00:01:17; the program's is in /home/show/.config/NembraViewerPro/projects/Show/backups/project-conflict-20261230-210412.ods",
            project_dropped: "The last write could not keep the Notes of 3 rows (Cues, rows 4-6); they are in /home/show/.config/NembraViewerPro/projects/Show/backups/project-before-write-20261230-210412.ods"
        })

        function set_notices(texts) {
            for (const name in long_notices)
                bridge[name] = texts[name] || ""
        }

        // Every notice whole (a backup's path to its end), in the window's width, clear of the
        // mixer row and the decks, in the grid and in the stack of six that has no project bar.
        function test_notices_show_whole_in_every_layout_data() {
            return [
                { tag: "grid, 4 decks, 1200 x 900", decks: 4, stacked: false, w: 1200, h: 900 },
                { tag: "stacked, 6 decks, 1200 x 900", decks: 6, stacked: true, w: 1200, h: 900 },
                { tag: "stacked, 6 decks, 900 x 560", decks: 6, stacked: true, w: 900, h: 560 },
                { tag: "grid, 6 decks, 720 x 480", decks: 6, stacked: false, w: 720, h: 480 },
                { tag: "stacked, 4 decks, 2560 x 1440", decks: 4, stacked: true, w: 2560, h: 1440 }
            ]
        }

        function test_notices_show_whole_in_every_layout(row) {
            set_decks(row.decks)
            content.stacked_layout = row.stacked
            content.width = row.w
            content.height = row.h
            set_notices(long_notices)
            waitForRendering(content)
            const names = ["project_not_saved", "project_held", "project_open_elsewhere", "project_conflict",
                           "project_dropped"]
            const mixer = part("mixer_row")
            const decks = part("deck_view")
            let above = part("top_row").y + part("top_row").height
            const bar = part("project_bar")
            if (bar)
                above = bar.mapToItem(content, 0, 0).y + bar.height
            for (const name of names) {
                const notice = part(name + "_notice")
                verify(notice.visible, name)
                const label = findChild(notice, "project_notice_text")
                compare(label.text, long_notices[name])
                compare(label.Accessible.name, long_notices[name], name + " is read out")
                verify(!label.truncated, name + " is cut")
                verify(label.height >= label.contentHeight - 0.5, name)
                verify(notice.height >= label.y + label.contentHeight - 0.5, name + " runs out of its frame")
                const box = notice.mapToItem(content, 0, 0, notice.width, notice.height)
                verify(box.x >= 0 && box.x + box.width <= content.width, name + " runs past the window")
                verify(box.y >= above - 0.5, name + " overlaps what is above it: " + box.y + " < " + above)
                above = box.y + box.height
            }
            verify(above <= mixer.y + 0.5, "the notices run into the mixer row: " + above + " > " + mixer.y)
            verify(mixer.y + mixer.height <= decks.y + 0.5, "the mixer row runs into the decks")
            if (typeof test_artefacts === "string" && test_artefacts !== "")
                grabImage(content).save(test_artefacts + "/main_window_notices_" + row.tag.replace(/[^a-z0-9]+/gi, "_")
                                        + ".png")
            set_notices({})
            waitForRendering(content)
            verify(!part("project_notices").any_shown)
            const bar_part = part("project_bar_part")
            compare(part("mixer_row").y, bar ? bar_part.y + bar_part.height + 10 : 70, "no notice, no row")
        }

        // A notice of what a merge let go is put away by a click until the next one says something else.
        function test_a_read_conflict_goes_until_the_next() {
            set_decks(6)
            content.stacked_layout = true
            set_notices({ project_conflict: long_notices.project_conflict })
            waitForRendering(content)
            const notice = part("project_conflict_notice")
            verify(notice.visible)
            const mixer_y = part("mixer_row").y
            mouseClick(notice)
            verify(!notice.visible)
            tryCompare(part("mixer_row"), "y", 70)
            bridge.project_conflict = "Cue 14 \"Outro\": the program's label was kept over the file's; the file's is in backups/x.ods"
            verify(notice.visible)
            tryCompare(part("mixer_row"), "y", mixer_y)
            set_notices({})
        }

        // ---- sizes --------------------------------------------------------------------------

        function test_minimum_sizes_data() {
            return [
                { tag: "grid", decks: 6, stacked: false, w: 720, h: 480 },
                { tag: "stacked, 4 decks", decks: 4, stacked: true, w: 900, h: 720 },
                { tag: "stacked, 6 decks", decks: 6, stacked: true, w: 900, h: 780 }
            ]
        }

        function test_minimum_sizes(row) {
            set_decks(row.decks)
            content.stacked_layout = row.stacked
            compare(content.minimum_width, row.w)
            compare(content.minimum_height, row.h)
        }

        function test_scale_data() {
            return [
                { tag: "1200x900", w: 1200, h: 900, want: 1.0 },
                { tag: "2400x1800", w: 2400, h: 1800, want: 1.0 },
                { tag: "960x900", w: 960, h: 900, want: 0.8 },
                { tag: "720x480", w: 720, h: 480, want: 0.55 },
                { tag: "width 0", w: 0, h: 900, want: 0.55 }
            ]
        }

        function test_scale(row) {
            content.width = row.w
            content.height = row.h
            fuzzyCompare(content.ui_scale, row.want, 1e-9)
            // Layouts settle at the next frame.
            const dropdown = part("mixer_source")
            tryVerify(() => Math.abs(dropdown.height - 30 * row.want) < 0.01, 1000, "dropdown " + dropdown.height)
        }

        // The bar's digits take the size the window asks for unless that would cut them (a low
        // bar) or run them under the project field: then the binding side of the box sets it.
        function test_bar_clock_data() {
            return [
                { tag: "1920x1080", w: 1920, h: 1080, display: 136, fit: "none" },
                { tag: "1200x900", w: 1200, h: 900, display: 136, fit: "width" },
                { tag: "1000x900", w: 1000, h: 900, display: 128, fit: "width" },
                { tag: "720x480", w: 720, h: 480, display: 72.96, fit: "width" },
                { tag: "800x400", w: 800, h: 400, display: 60.8, fit: "height" },
                { tag: "400x300", w: 400, h: 300, display: 56, fit: "width" }
            ]
        }

        function test_bar_clock(row) {
            content.width = row.w
            content.height = row.h
            waitForRendering(content)
            const clock = part("bar_clock")
            const digits = findChild(clock, "digits")
            fuzzyCompare(clock.x + clock.width / 2, row.w / 2, 0.01)
            verify(clock.width >= 0.1 * row.w - 0.01)
            verify(clock.font_size <= 0.88 * row.display + 0.001, "font " + clock.font_size)
            verify(digits.implicitHeight <= clock.height + 0.5, "digits " + digits.implicitHeight + " in " + clock.height)
            const field = part("project_name_field")
            const field_right = field.mapToItem(content, field.width, 0).x
            const digits_left = clock.mapToItem(content, (clock.width - digits.implicitWidth) / 2, 0).x
            verify(digits_left >= field_right + 10 - 0.5, "digits at " + digits_left + ", field ends " + field_right)
            if (row.fit === "none")
                fuzzyCompare(clock.font_size, 0.88 * row.display, 0.001)
            else if (row.fit === "height")
                fuzzyCompare(digits.implicitHeight, clock.height, 1)
            else
                fuzzyCompare(digits_left, field_right + 10, 2)
        }

        // The wordmark ends 10 from the right edge and shrinks to stay clear of the header bar's
        // buttons, which overflow their box in the narrowest window.
        function test_wordmark_fits_beside_the_header_bar_data() {
            return [
                { tag: "1200x900", w: 1200, h: 900, full: true },
                { tag: "720x480", w: 720, h: 480, full: false }
            ]
        }

        function test_wordmark_fits_beside_the_header_bar(row) {
            content.width = row.w
            content.height = row.h
            waitForRendering(content)
            const wordmark = part("wordmark")
            const more = part("more_button")
            fuzzyCompare(wordmark.x + wordmark.width, row.w - 10, 0.01)
            verify(wordmark.x >= more.mapToItem(content, more.width, 0).x + 10 - 0.01, "wordmark at " + wordmark.x)
            compare(wordmark.width === 240, row.full)
            verify(wordmark.paintedWidth <= wordmark.width + 0.01)
            verify(wordmark.paintedHeight > 0)
        }

        // The box follows the window width; the digits follow it too but always fit the box whole.
        function test_top_clock_data() {
            return [
                { tag: "W 900", w: 900, width: 130, font: 0.88 * 130 / 4.9 },
                { tag: "W 1200", w: 1200, width: 170, font: 0.88 * 170 / 4.9 },
                { tag: "W 1450", w: 1450, width: 245, font: 44 },
                { tag: "W 2000", w: 2000, width: 410, font: 44 }
            ]
        }

        function test_top_clock(row) {
            set_decks(6)
            content.stacked_layout = true
            content.width = row.w
            waitForRendering(content)
            const clock = part("top_clock")
            fuzzyCompare(clock.width, row.width, 0.001)
            compare(clock.x, 0)
            compare(part("top_clock_part").x, 170)
            const header = part("header_bar")
            verify(header.x >= 170 + clock.width + 10, "the header bar clears the clock: " + header.x)
            verify(clock.font_size <= row.font + 0.001, "font " + clock.font_size)
            verify(findChild(clock, "digits").implicitWidth <= row.width + 1, "digits fit")
            verify(findChild(clock, "digits").implicitHeight <= clock.height + 0.5, "digits fit the height")
            if (row.w >= 2000)
                fuzzyCompare(clock.font_size, row.font, 0.001)
        }

        function test_clocks_turn_green_on_air() {
            const clock = part("bar_clock")
            compare(clock.color, Qt.color("#c8c8c8"))
            bridge.live = true
            compare(clock.color, Qt.color("#8cd28c"))
        }

        // A deck that follows no source, made live on air: both clocks show its own time, unlit,
        // not the time the deck live before left behind.
        function test_clocks_of_a_live_deck_without_a_source_data() {
            return [{ tag: "grid", stacked: false, clock: "bar_clock" }, { tag: "stacked", stacked: true, clock: "top_clock" }]
        }

        function test_clocks_of_a_live_deck_without_a_source(row) {
            content.stacked_layout = row.stacked
            set_decks(row.stacked ? 6 : 4)
            bridge.deck(0).filter_index = 0
            bridge.timecode_text = "00:01:20:05"
            bridge.live = true
            bridge.live_deck = 1
            const clock = () => part(row.clock)
            tryVerify(() => clock() !== null)
            compare(clock().text, "00:01:20:05")
            compare(clock().color, Qt.color("#8cd28c"))
            bridge.live_deck = 3
            compare(clock().text, "00:00:00:00")
            compare(clock().color, Qt.color("#c8c8c8"))
            bridge.deck(0).filter_index = -1
            bridge.timecode_text = "00:00:00:00"
        }

        // The pulse takes its time from the refresh tick only: between ticks nothing moves, so it
        // draws no frames of its own.
        function test_on_air_pulse_steps_with_the_tick_time() {
            const button = part("on_air_button")
            bridge.tick_time = 500
            bridge.live = true
            compare(button.effective_accent, Qt.color("#004300"))
            wait(100)
            compare(button.effective_accent, Qt.color("#004300"))
            bridge.tick_time = 1000
            compare(button.effective_accent, Qt.color("#00c800"))
            bridge.live = false
            bridge.tick_time = 500
            compare(button.effective_accent, Qt.color("#6e6e6e"))
        }

        function test_clock_right_press_opens_the_overlay() {
            const clock = part("bar_clock")
            mouseClick(clock, clock.width / 2, 20, Qt.LeftButton)
            compare(calls, [])
            mousePress(clock, clock.width / 2, 20, Qt.RightButton)
            mouseRelease(clock, clock.width / 2, 20, Qt.RightButton)
            compare(calls, [["open_timecode_overlay"]])
        }

        // ---- name fields, buttons, mixer ---------------------------------------------------

        function test_name_commits_on_focus_and_enter() {
            const field = part("project_name_field")
            compare(field.text, "Show")
            mouseClick(field)
            keyClick("X")
            // A name from the program while typing does not replace the typed text.
            bridge.project_name = "Imported"
            compare(field.text, "ShowX")
            keyClick(Qt.Key_Return)
            compare(calls, [["project_name_changed", "Show"], ["project_name_changed", "ShowX"],
                            ["project_name_changed", "ShowX"]])
            // Unfocused, the field shows the program's name.
            compare(field.text, "Imported")
            bridge.project_name = "Next"
            compare(field.text, "Next")
        }

        // The clipboard menu is part of the edit: opening it neither commits nor resets the name.
        function test_the_field_menu_keeps_the_edit() {
            const field = part("project_name_field")
            mouseClick(field)
            keyClick("Z")
            mouseClick(field, 20, 10, Qt.RightButton)
            const menu = findChild(field, "field_menu")
            tryCompare(menu, "opened", true)
            compare(field.text, "ShowZ")
            compare(calls, [["project_name_changed", "Show"]])
            menu.close()
            keyClick(Qt.Key_Return)
            compare(calls[calls.length - 1], ["project_name_changed", "ShowZ"])
        }

        function test_compact_field_commits_like_the_bar() {
            set_decks(6)
            content.stacked_layout = true
            waitForRendering(content)
            const field = part("compact_name_field")
            fuzzyCompare(field.width, 176, 0.01)
            mouseClick(field)
            keyClick("Y")
            keyClick(Qt.Key_Enter)
            compare(calls, [["project_name_changed", "Show"], ["project_name_changed", "ShowY"],
                            ["project_name_changed", "ShowY"]])
            calls = []
            keyClick(Qt.Key_6)
            compare(calls, [["select_live_deck", 0, 0, 6]])
        }

        function test_layout_button_reports_like_tab() {
            mouseClick(part("layout_button"))
            compare(content.stacked_layout, true)
            compare(calls, [["layout_changed", true]])
        }

        // The switch in words goes both ways, six stacked decks included, where no bar shows.
        function test_layout_switch_goes_both_ways() {
            set_decks(6)
            const sw = part("layout_switch")
            mouseClick(sw)
            compare(content.stacked_layout, true)
            waitForRendering(content)
            verify(part("project_bar") === null)
            compare(part("grid_hidden_decks").visible, false)
            mouseClick(sw)
            compare(content.stacked_layout, false)
            compare(calls, [["layout_changed", true], ["layout_changed", false]])
        }

        // A window activated without a click in it (its frame, the window manager) gives the
        // shortcuts the keys, but never takes them from a text field.
        function test_activation_gives_the_shortcuts_the_keys() {
            set_decks(6)
            content.stacked_layout = true
            waitForRendering(content)
            part("mixer_source").forceActiveFocus()
            content.take_keys(part("mixer_source"))
            verify(part("shortcut_scope").activeFocus)
            keyClick(Qt.Key_Tab)
            compare(content.stacked_layout, false)
            content.stacked_layout = true
            waitForRendering(content)
            const name_field = part("compact_name_field")
            mouseClick(name_field)
            verify(name_field.activeFocus)
            content.take_keys(top.Window.activeFocusItem)
            verify(name_field.activeFocus, "the name field keeps the keys")
            content.take_keys(null)
            verify(part("shortcut_scope").activeFocus)
            calls = []
            keyClick(Qt.Key_2)
            compare(calls, [["select_live_deck", 0, 0, 2]])
        }

        function test_bar_settings_and_help_buttons() {
            mouseClick(part("bar_settings_button"))
            mouseClick(part("help_button"))
            compare(calls, [["open_settings"], ["open_feedback"]])
        }

        function test_on_air_button_asks_like_space() {
            bridge.live = true
            mouseClick(part("on_air_button"))
            compare(calls, [["live_toggled", false]])
            compare(bridge.live, true)
        }

        function test_mixer_selections_data() {
            return [
                { tag: "source row", which: "mixer_source", index: 1,
                  want: ["mixer_filter_changed", 3, "10.0.0.2"] },
                { tag: "source row past the list", which: "mixer_source", index: 5,
                  want: ["mixer_filter_changed", 3, ""] },
                { tag: "assignment", which: "mixer_assignment", index: 1,
                  want: ["mixer_assignment_changed", 3, 1] }
            ]
        }

        function test_mixer_selections(row) {
            bridge.filter_choices = ["10.0.0.1", "10.0.0.2"]
            bridge.live_deck = 3
            part(row.which).selected(row.index)
            compare(calls, [row.want])
        }

        // ---- ribbons, window, accessibility -------------------------------------------------

        function test_ribbon_slides_in_once_data() {
            return [
                { tag: "December", month: 12, x: 20, y: -20 },
                { tag: "June", month: 6, x: 0, y: 0 }
            ]
        }

        function test_ribbon_slides_in_once(row) {
            const b = createTemporaryQmlObject("import Nembra.Controller; AppBridge {}", test)
            b.current_month = row.month
            const fresh = createTemporaryObject(content_component, top, { bridge: b })
            const slide = findChild(fresh, "ribbon_slide")
            compare(slide.x, 120)
            compare(slide.y, -120)
            compare(fresh.startup_elapsed, false)
            wait(500)
            compare(slide.x, 120)
            wait(1000)
            compare(fresh.startup_elapsed, true)
            // In place from 1500 ms on (timers may fire a frame late).
            tryVerify(() => Math.abs(slide.x - row.x) < 0.01 && Math.abs(slide.y - row.y) < 0.01, 100)
            compare(findChild(fresh, "corner_box").x, 1000 - 120)
        }

        function test_float_on_top_follows() {
            const w = createTemporaryObject(window_component, test, { bridge: bridge })
            compare((w.flags & Qt.WindowStaysOnTopHint) !== 0, false)
            w.float_on_top = true
            compare((w.flags & Qt.WindowStaysOnTopHint) !== 0, true)
            w.float_on_top = false
            compare((w.flags & Qt.WindowStaysOnTopHint) !== 0, false)
            compare(w.title, "Nembra Viewer Pro")
            // Never past the screen, less room for a frame: the content scrolls instead.
            const screen = Qt.application.screens[0]
            compare(w.minimumWidth, Math.min(720, screen.width - 60))
            w.stacked_layout = true
            compare(w.minimumWidth, Math.min(900, screen.width - 60))
            set_decks(6)
            compare(w.minimumHeight, Math.min(780, screen.height - 60))
        }

        // A window narrower than the stack's least width (an 800 x 600 screen) lays the content out
        // at that width and scrolls it sideways: the top row's clock and each deck's buttons keep
        // their sizes, the far right comes into view by the bar or a sideways wheel, and an upright
        // wheel leaves the sideways place alone.
        function test_a_narrow_window_scrolls_the_content_sideways() {
            set_decks(6)
            bridge.source_hint = "No source heard yet: players send to 127.0.0.1:3650 (Settings \u2192 Main)"
            const w = createTemporaryObject(window_component, test, { bridge: bridge, width: 740, height: 540,
                                                                      stacked_layout: true })
            w.show()
            tryVerify(() => w.visible && w.width === 740)
            const inside = findChild(w.contentItem, "side_view")
            const content = inside.contentItem.children[0]
            const bar = findChild(w.contentItem, "side_scroll_bar")
            compare(content.width, 900)
            verify(bar.visible && bar.needed)
            tryCompare(content, "height", w.height - bar.height, 2000, "the bar covers no deck: " + inside.height + " in " + w.height)
            const clock = findChild(content, "top_clock")
            verify(clock.font_size >= 18, "the clock keeps a size that reads: " + clock.font_size)
            const switcher = findChild(content, "layout_switch")
            const right = () => switcher.mapToItem(w.contentItem, 0, 0).x + switcher.width
            verify(right() > w.width, "the switch starts beyond the window's edge")
            wheel_at(w, 300, 300, 0, -120)
            compare(inside.contentX, 0, "an upright wheel moves nothing sideways")
            wheel_at(w, 300, 300, -120, 0)
            verify(inside.contentX > 0, "a sideways wheel moves the content")
            bar.set_thumb_position(bar.thumb_travel)
            tryVerify(() => right() <= w.width + 0.5, 2000, "the switch comes whole into view: " + right())
            for (let n = 1; n <= 6; ++n) {
                const rec = findChild(findChild(content, "deck_cell_" + n), "rec_cue")
                verify(rec, "deck " + n + " has Rec Cue")
                verify(rec.width >= 60, "deck " + n + "'s Rec Cue is " + rec.width + " px")
                verify(rec.mapToItem(w.contentItem, 0, 0).x + rec.width <= w.width + 0.5, "deck " + n + "'s Rec Cue in view")
            }
            if (typeof test_artefacts === "string" && test_artefacts !== "")
                grabImage(w.contentItem).save(test_artefacts + "/main_window_740x540_scrolled.png")
        }

        function wheel_at(w, x, y, dx, dy) {
            mouseWheel(w.contentItem, x, y, dx, dy)
        }

        // Each window scales its own widgets: a small main window does not shrink another window's.
        function test_each_window_scales_on_its_own() {
            const w = createTemporaryObject(window_component, test, { bridge: bridge, width: 720, height: 480 })
            fuzzyCompare(w.ui_scale, 0.55, 1e-9)
            const small = findChild(w.contentItem, "mixer_source")
            verify(small !== null)
            fuzzyCompare(small.ui_scale, 0.55, 1e-9)
            compare(part("mixer_source").ui_scale, 1.0)
        }

        function test_accessible_elements_data() {
            return [
                { tag: "wordmark", name: "wordmark", role: Accessible.Graphic, label: "" },
                { tag: "Mixer:", name: "mixer_label", role: Accessible.StaticText, label: "Mixer:" },
                { tag: "Project:", name: "project_label", role: Accessible.StaticText, label: "Project:" }
            ]
        }

        function test_accessible_elements(row) {
            const item = part(row.name)
            compare(item.Accessible.role, row.role)
            compare(item.Accessible.name, row.label)
        }
    }
}
