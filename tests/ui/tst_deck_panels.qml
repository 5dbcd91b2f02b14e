import QtQuick
import QtTest
import Nembra.Ui
import Nembra.Controller
import "../../ui/decks/DeckPanelMath.js" as DeckPanelMath

Item {
    id: top
    width: 1300
    height: 900

    AppBridge { id: bridge }
    // A deck window's own bridge.
    AppBridge { id: window_bridge }
    CueRowModel { id: column_cues }

    property int wheels_below: 0
    MouseArea {
        anchors.fill: parent
        onWheel: (wheel) => { top.wheels_below += 1 }
    }

    DeckPanelA { id: panel_a; width: 700; height: 460; bridge: bridge; deck_number: 3 }
    DeckPanelB { id: panel_b; y: 470; width: 1200; height: 260; bridge: bridge; deck_number: 4 }

    Component {
        id: panel_b_component
        DeckPanelB { y: 740; width: 1200; height: 150 }
    }
    // A small main window: its panels take its scale and height, the test window's stay at 1.
    Component {
        id: small_window_component
        Window {
            property real ui_scale: 0.55
            width: 720
            height: 480
            visible: true
            DeckPanelA { objectName: "small_a"; width: 400; height: 250; deck_number: 1 }
            DeckPanelB { objectName: "small_b"; y: 250; width: 700; height: 120; deck_number: 2 }
        }
    }
    Component {
        id: panel_a_component
        DeckPanelA { x: 710; width: 580; height: 460 }
    }

    SignalSpy { id: height_spy; signalName: "heightChanged" }

    // The panels over a colour they never paint: any of it showing is a gap in a panel's fill.
    Component {
        id: backdrop_component
        Rectangle {
            color: "#ff00ff"
            width: 1240
            height: 640
            DeckPanelA { objectName: "card"; x: 10.5; y: 10.25; width: 700; height: 420; deck_number: 1 }
            DeckPanelB { objectName: "strip"; x: 10.5; y: 450.75; width: 1200; height: 170; deck_number: 2 }
        }
    }

    Component {
        id: cue_list_component
        DeckCueList { height: 120 }
    }

    TestCase {
        name: "DeckPanels"
        when: windowShown

        property var calls: []

        function record(name) {
            return function() {
                const call = [name]
                for (let i = 0; i < arguments.length; ++i)
                    call.push(arguments[i])
                calls.push(call)
            }
        }

        function initTestCase() {
            bridge.init_deck_models()
            window_bridge.init_deck_models()
            for (const name of ["select_live_deck", "popout_deck", "open_deck_in_cue_editor", "toggle_deck_flag",
                                "waveform_zoom", "waveform_zoom_to", "reload_deck", "add_deck_to_setlist",
                                "record_cue", "deck_filter_changed", "deck_source_selected"])
                bridge[name].connect(record(name))
        }

        function init() {
            calls = []
            bridge.live_deck = 0
            bridge.deck_option_a = true
            bridge.deck_count = 4
            bridge.filter_choices = ["10.0.0.7", "Local"]
            for (let row = 0; row < 6; ++row) {
                const d = bridge.deck(row)
                d.title = ""
                d.artist = ""
                d.bpm = 0
                d.cue_rows.set_rows([])
                d.highlight_level = 0
                d.progress = 0
            }
            set_window_height(900)
            wait(0)
        }

        // The panels size against their own window; the test window has no scale of its own, so 1.
        // The window's height reads back at once; its change signal, which the panels follow, comes
        // with the platform's answer.
        function set_window_height(h) {
            const window = top.Window.window
            if (window.height === h)
                return
            height_spy.target = window
            height_spy.clear()
            window.height = h
            height_spy.wait()
        }

        function panels() {
            return [{ name: "A", panel: panel_a, deck: 3 }, { name: "B", panel: panel_b, deck: 4 }]
        }

        function part(p, name) {
            const item = findChild(p.panel, name)
            verify(item, p.name + " has " + name)
            return item
        }

        function test_badge_releases_make_the_deck_live_or_clear_it_data() {
            return [
                { tag: "left on a deck that is not live", live: 2, button: Qt.LeftButton, to: "deck" },
                { tag: "left on the live deck", live: 0, button: Qt.LeftButton, to: "deck", live_is_own: true },
                { tag: "right on the live deck clears it", live: 0, button: Qt.RightButton, to: 0, live_is_own: true },
                { tag: "right on another deck does nothing", live: 2, button: Qt.RightButton, to: null },
                { tag: "right with no deck live does nothing", live: 0, button: Qt.RightButton, to: null }
            ]
        }

        function test_badge_releases_make_the_deck_live_or_clear_it(row) {
            for (const p of panels()) {
                calls = []
                bridge.live_deck = row.live_is_own ? p.deck : row.live
                const badge = part(p, "badge")
                mousePress(badge, 20, 20, row.button)
                compare(calls.length, 0, p.name + ": a press does nothing")
                mouseRelease(badge, 20, 20, row.button)
                if (row.to === null)
                    compare(calls, [], p.name)
                else
                    compare(calls, [["select_live_deck", 0, 0, row.to === "deck" ? p.deck : 0]], p.name)
            }
        }

        function test_right_press_on_the_title_opens_the_menu_left_does_not() {
            for (const p of panels()) {
                const title = part(p, "title_block")
                mousePress(title, 30, 10, Qt.LeftButton)
                mouseRelease(title, 30, 10, Qt.LeftButton)
                compare(title.menu, null, p.name + ": left press and release")
                mousePress(title, 30, 10, Qt.RightButton)
                verify(title.menu !== null && title.menu.opened, p.name + ": right press")
                mouseRelease(title, 30, 10, Qt.RightButton)
                verify(title.menu !== null, p.name + ": the release keeps it")
                title.menu.close()
                compare(calls, [], p.name)
            }
        }

        function test_two_right_presses_leave_one_menu_at_the_second_place() {
            for (const p of panels()) {
                const title = part(p, "title_block")
                // The second press lies outside the first menu (which opens at the first press).
                mousePress(title, 120, 20, Qt.RightButton)
                mouseRelease(title, 120, 20, Qt.RightButton)
                const first = title.menu
                verify(first !== null, p.name)
                mousePress(title, 10, 5, Qt.RightButton)
                mouseRelease(title, 10, 5, Qt.RightButton)
                const second = title.menu
                verify(second !== null && second !== first, p.name)
                verify(!first || !first.opened, p.name + ": the first menu is closed")
                compare([second.x, second.y, second.opened], [10, 5, true], p.name)
                second.close()
            }
        }

        function test_a_menu_entry_closes_the_menu_then_calls_with_the_deck_data() {
            return [{ tag: "Popout Deck", entry: "popout_entry", callback: "popout_deck" },
                    { tag: "Open in Cue Editor", entry: "cue_editor_entry", callback: "open_deck_in_cue_editor" }]
        }

        function test_a_menu_entry_closes_the_menu_then_calls_with_the_deck(row) {
            for (const p of panels()) {
                calls = []
                const title = part(p, "title_block")
                mousePress(title, 20, 8, Qt.RightButton)
                const menu = title.menu
                let open_at_call = null
                const watch = function() { open_at_call = menu.opened || title.menu !== null }
                bridge[row.callback].connect(watch)
                mouseClick(findChild(menu.contentItem, row.entry), 20, 10)
                bridge[row.callback].disconnect(watch)
                compare(calls, [[row.callback, p.deck]], p.name)
                compare(open_at_call, false, p.name + ": closed before the call")
                compare(title.menu, null, p.name)
            }
        }

        function test_right_press_on_the_timecode_toggles_the_time_display() {
            for (const p of panels()) {
                calls = []
                const block = part(p, "timecode_block")
                mouseClick(block, block.width / 2, block.height / 2, Qt.LeftButton)
                compare(calls, [], p.name + ": left click")
                mousePress(block, block.width / 2, block.height / 2, Qt.RightButton)
                compare(calls, [["toggle_deck_flag", p.deck]], p.name + ": on the press")
                mouseRelease(block, block.width / 2, block.height / 2, Qt.RightButton)
                compare(calls.length, 1, p.name)
                compare(part(p, "title_block").menu, null, p.name + ": no menu")
            }
        }

        function test_wheel_over_the_waveform_data() {
            return [
                { tag: "up a notch", dx: 0, dy: 120, factor: 1.21 },
                { tag: "down a notch", dx: 0, dy: -120, factor: 1 / 1.21 },
                { tag: "half a notch", dx: 0, dy: 60, factor: 1.1 },
                { tag: "a tie counts as vertical", dx: 30, dy: -30, factor: 1 / Math.pow(1.1, 0.5) },
                { tag: "mainly horizontal goes on", dx: 60, dy: 10, factor: null }
            ]
        }

        function test_wheel_over_the_waveform(row) {
            for (const p of panels()) {
                calls = []
                top.wheels_below = 0
                const cell = part(p, "waveform_cell")
                mouseWheel(cell, cell.width / 2, cell.height / 2, row.dx, row.dy)
                if (row.factor === null) {
                    compare(calls, [], p.name)
                    compare(top.wheels_below, 1, p.name + ": passed on")
                } else {
                    compare(calls.length, 1, p.name)
                    compare(calls[0].slice(0, 2), ["waveform_zoom_to", p.deck], p.name)
                    fuzzyCompare(calls[0][2], row.factor, 1e-9)
                    compare(top.wheels_below, 0, p.name + ": taken")
                }
            }
        }

        function test_buttons_call_with_the_deck_data() {
            return [
                { tag: "+", button: "zoom_in", call: ["waveform_zoom", 1] },
                { tag: "-", button: "zoom_out", call: ["waveform_zoom", -1] },
                { tag: "reset", button: "zoom_reset", call: ["waveform_zoom", 0] },
                { tag: "Reload", button: "reload", call: ["reload_deck"] },
                { tag: "To Setlist with an empty title", button: "to_setlist", call: ["add_deck_to_setlist", ""] },
                { tag: "Rec Cue with an empty title", button: "rec_cue", call: ["record_cue", ""] },
                { tag: "Rec Cue with a title", button: "rec_cue", title: "Song", call: ["record_cue", "Song"] }
            ]
        }

        function test_buttons_call_with_the_deck(row) {
            for (const p of panels()) {
                calls = []
                bridge.deck(p.deck - 1).title = row.title || ""
                const button = part(p, row.button)
                mousePress(button, 5, 5, Qt.LeftButton)
                compare(calls, [], p.name + ": not on the press")
                mouseRelease(button, 5, 5, Qt.LeftButton)
                const want = [row.call[0], p.deck].concat(row.call.slice(1))
                compare(calls, [want], p.name)
            }
        }

        function test_dropdown_choices_data() {
            return [
                { tag: "source row 1", dropdown: "source_dropdown", index: 1, call: ["deck_filter_changed", "Local"] },
                { tag: "source row 0", dropdown: "source_dropdown", index: 0, call: ["deck_filter_changed", "10.0.0.7"] },
                { tag: "source row past the list", dropdown: "source_dropdown", index: 5, call: ["deck_filter_changed", ""] },
                { tag: "player 1", dropdown: "player_dropdown", index: 0, call: ["deck_source_selected", 1] },
                { tag: "player 12", dropdown: "player_dropdown", index: 11, call: ["deck_source_selected", 12] }
            ]
        }

        function test_dropdown_choices(row) {
            for (const p of panels()) {
                calls = []
                const dropdown = part(p, row.dropdown)
                dropdown.choose(row.index)
                compare(calls, [[row.call[0], p.deck, row.call[1]]], p.name)
                compare(dropdown.current_index, -1, p.name + ": the row, not the click, decides what is shown")
            }
        }

        function test_dropdowns_show_the_rows_and_an_empty_face_without_a_choice() {
            for (const p of panels()) {
                const source = part(p, "source_dropdown")
                const player = part(p, "player_dropdown")
                compare([source.shown_text, player.shown_text], ["", ""], p.name)
                compare(source.tooltip, "Click to select a data source")
                bridge.deck(p.deck - 1).filter_index = 1
                bridge.deck(p.deck - 1).player_index = 11
                compare([source.shown_text, player.shown_text], ["Local", "12"], p.name)
                compare(player.model.length, 12)
                bridge.deck(p.deck - 1).filter_index = -1
                bridge.deck(p.deck - 1).player_index = -1
            }
        }

        // A deck bound to a sender not among those heard: its picker lists and shows that sender, a
        // pick of it names it, and while it is quiet the title line and the hover tip say so.
        function test_a_saved_sender_not_heard_shows_in_the_picker_and_the_title() {
            const note = "127.0.0.3 / 2: not heard since 21:04:10"
            for (const p of panels()) {
                calls = []
                const d = bridge.deck(p.deck - 1)
                const source = part(p, "source_dropdown")
                d.title = "South Two"
                d.source_text = "127.0.0.3"
                compare(source.model, ["10.0.0.7", "Local", "127.0.0.3"], p.name)
                compare(source.shown_text, "127.0.0.3", p.name)
                compare(part(p, "title_text").text, "South Two", p.name + ": heard, no note")
                d.heard_note = note
                compare(part(p, "title_text").text, note + " \u2014 South Two", p.name)
                compare(part(p, "title_text").Accessible.name, note + " \u2014 South Two", p.name)
                compare(source.tooltip, note + "\nClick to select a data source", p.name)
                source.choose(2)
                compare(calls, [["deck_filter_changed", p.deck, "127.0.0.3"]], p.name)
                // Heard again, with no title yet: the sender is listed once and no "No data source".
                bridge.filter_choices = ["10.0.0.7", "127.0.0.3"]
                d.filter_index = 1
                d.heard_note = ""
                d.title = ""
                compare(source.model, ["10.0.0.7", "127.0.0.3"], p.name)
                compare(source.shown_text, "127.0.0.3", p.name)
                compare(part(p, "title_text").text, "", p.name)
                d.source_text = ""
                d.filter_index = -1
                bridge.filter_choices = ["10.0.0.7", "Local"]
                compare(part(p, "title_text").text, "No data source", p.name)
            }
        }

        // Before any sender is heard the source list has nothing to offer: a click says where senders
        // send instead, and a sender heard meanwhile takes that away and lets the list open.
        function test_a_click_on_an_empty_source_list_shows_where_senders_send() {
            const hint = "No source heard yet: players send to 10.0.0.2:3650 (Settings \u2192 Main)"
            bridge.source_hint = hint
            for (const p of panels()) {
                bridge.filter_choices = []
                const source = part(p, "source_dropdown")
                const pickers = source.parent
                compare(source.tooltip, "", p.name + ": no hover bubble over the click's")
                mouseClick(source)
                tryVerify(() => pickers.hint_popup && pickers.hint_popup.opened, 2000, p.name)
                compare(findChild(pickers.hint_popup.contentItem, "body").text, hint)
                compare(source.list_popup, null, p.name + ": no empty list")
                const shown = pickers.hint_popup
                bridge.filter_choices = ["10.0.0.7"]
                tryVerify(() => pickers.hint_popup === null, 2000, p.name)
                verify(!shown.visible)
                compare(source.tooltip, "Click to select a data source")
                mouseClick(source)
                tryVerify(() => source.list_popup && source.list_popup.opened, 2000, p.name)
                source.list_popup.close()
            }
            bridge.source_hint = ""
        }

        function test_tempo_text_data() {
            return [
                { tag: "128", bpm: 128, sep: ".", text: "128.00 BPM" },
                { tag: "127.5 with a comma locale", bpm: 127.5, sep: ",", text: "127,50 BPM" },
                { tag: "a separator that is not ASCII", bpm: 127.5, sep: "\u066b", text: "127.50 BPM" },
                { tag: "a separator of two characters", bpm: 127.5, sep: ",,", text: "127.50 BPM" },
                { tag: "0", bpm: 0, sep: ".", text: "--.-- BPM" },
                { tag: "negative", bpm: -3, sep: ",", text: "--.-- BPM" },
                { tag: "NaN", bpm: NaN, sep: ".", text: "--.-- BPM" }
            ]
        }

        function test_tempo_text(row) {
            compare(DeckPanelMath.tempo_text(row.bpm, row.sep), row.text)
            for (const p of panels()) {
                bridge.deck(p.deck - 1).bpm = row.bpm
                const tempo = part(p, "tempo")
                tempo.decimal_point = row.sep
                compare(tempo.text, row.text, p.name)
                tempo.decimal_point = "."
            }
        }

        function test_overview_height_follows_the_window_data() {
            return [
                { tag: "A 620", panel: "a", decks: 4, window: 620, height: 0 },
                { tag: "A 720", panel: "a", decks: 4, window: 720, height: 9 },
                { tag: "A 820", panel: "a", decks: 4, window: 820, height: 18 },
                { tag: "B 900, four decks", panel: "b", decks: 4, window: 900, height: 0 },
                { tag: "B 1010, four decks", panel: "b", decks: 4, window: 1010, height: 9 },
                { tag: "B 1120, four decks", panel: "b", decks: 4, window: 1120, height: 18 },
                { tag: "B 970, six decks", panel: "b", decks: 6, window: 970, height: 0 },
                { tag: "B 1135, six decks", panel: "b", decks: 6, window: 1135, height: 9 },
                { tag: "B 1300, six decks", panel: "b", decks: 6, window: 1300, height: 18 },
                { tag: "B 1135, two-deck mode", panel: "b", decks: 6, two: true, window: 1135, height: 18 }
            ]
        }

        function test_overview_height_follows_the_window(row) {
            bridge.deck_count = row.decks
            bridge.two_deck_mode = row.two === true
            set_window_height(row.window)
            const panel = row.panel === "a" ? panel_a : panel_b
            fuzzyCompare(panel.overview_height, row.height, 1e-9)
            const strip = findChild(panel, "overview")
            tryCompare(strip, "height", row.height)
            bridge.two_deck_mode = false
        }

        function test_border_alpha_and_played_shade_data() {
            return [
                { tag: "-1 / -0.5", level: -1, alpha: 0, progress: -0.5, played: 0 },
                { tag: "0 / 0.5", level: 0, alpha: 0, progress: 0.5, played: 0.5 },
                { tag: "0.5 / 2", level: 0.5, alpha: 127, progress: 2, played: 1 },
                { tag: "1", level: 1, alpha: 255, progress: 1, played: 1 },
                { tag: "2", level: 2, alpha: 255, progress: 0, played: 0 }
            ]
        }

        function test_border_alpha_and_played_shade(row) {
            set_window_height(1300)
            for (const p of panels()) {
                bridge.deck(p.deck - 1).highlight_level = row.level
                bridge.deck(p.deck - 1).progress = row.progress
                const border = part(p, "header").border.color
                compare(Math.round(border.a * 255), row.alpha, p.name)
                compare([Math.round(border.r * 255), Math.round(border.g * 255), Math.round(border.b * 255)],
                        [255, 64, 64])
                const strip = part(p, "overview")
                tryCompare(strip, "height", 18)
                fuzzyCompare(findChild(strip, "played_shade").width, strip.width * row.played, 1e-6)
            }
        }

        function test_waveform_size_is_written_back_once_per_change() {
            for (const p of panels()) {
                const cell = part(p, "waveform_cell")
                const size = bridge.deck(p.deck - 1).waveform_size
                compare([size.width, size.height], [cell.width, cell.height], p.name + ": ends as the box size")
                verify(cell.width > 0 && cell.height > 0)
            }
            const spy = Qt.createQmlObject("import QtTest; SignalSpy { signalName: \"waveform_sizeChanged\" }", top)
            spy.target = bridge.deck(2)
            // The grid card's waveform row is at its full height: more panel height goes to the cue list.
            panel_a.height = 480
            wait(0)
            compare(spy.count, 0, "a resize keeping the box writes nothing")
            const cell = findChild(panel_a, "waveform_cell")
            const before = cell.width
            panel_a.width = 740
            tryVerify(() => cell.width > before)
            tryCompare(spy, "count", 1)
            compare(bridge.deck(2).waveform_size.width, cell.width)
            panel_a.width = 700
            panel_a.height = 460
            spy.destroy()
        }

        function test_a_panel_without_a_deck_or_bridge_writes_nothing_and_shows_defaults() {
            const before = []
            for (let row = 0; row < 6; ++row)
                before.push(bridge.deck(row).waveform_size)
            const no_deck = panel_b_component.createObject(top, { bridge: bridge, deck_number: 0 })
            const no_bridge = panel_a_component.createObject(top, { deck_number: 2 })
            wait(50)
            for (let row = 0; row < 6; ++row)
                compare(bridge.deck(row).waveform_size, before[row], "row " + row)
            for (const panel of [no_deck, no_bridge]) {
                compare(findChild(panel, "tempo").text, "--.-- BPM")
                compare(findChild(panel, "timecode_text").text, "00:00:00:00")
                mouseClick(findChild(panel, "reload"), 5, 5)
            }
            compare(calls, [["reload_deck", 0]], "deck 0 still asks; the program ignores it")
            no_deck.destroy()
            no_bridge.destroy()
        }

        function test_titles_show_literally_with_the_artist_in_the_tooltip() {
            for (const p of panels()) {
                bridge.deck(p.deck - 1).title = "**x** <b>y</b>"
                bridge.deck(p.deck - 1).artist = "_z_"
                const text = part(p, "title_text")
                compare([text.text, text.textFormat], ["**x** <b>y</b>", Text.PlainText], p.name)
                const tooltip = part(p, "title_tooltip")
                tooltip.show_tip()
                const bubble = tooltip.tip.contentItem
                compare(bubble.text, "**x** <b>y</b>\n_z_", p.name)
                compare(findChild(bubble, "body").textFormat, Text.PlainText, p.name)
                tooltip.hide_tip()
                const timecode_tip = part(p, "timecode_tooltip")
                timecode_tip.show_tip()
                compare(findChild(timecode_tip.tip.contentItem, "body").textFormat, Text.MarkdownText)
                compare(timecode_tip.text, "**Right-click** to change the time display (elapsed / remaining).")
                timecode_tip.hide_tip()
            }
        }

        // A resting pointer gets a bubble only with something in it, one line per part; the source
        // picker's note keeps its own line above the hint.
        function test_tooltips_hold_their_lines_and_never_show_empty() {
            const note = "127.0.0.3 / 2: not heard yet"
            for (const p of panels()) {
                const d = bridge.deck(p.deck - 1)
                const title_tip = part(p, "title_tooltip")
                compare(title_tip.text, "", p.name + ": no track, no tip")
                mouseMove(title_tip, 5, 5)
                wait(title_tip.delay + 150)
                compare(title_tip.tip, null, p.name + ": an empty bubble under a resting pointer")
                title_tip.show_tip()
                compare(title_tip.tip, null, p.name)
                d.title = "Night"
                compare(title_tip.text, "Night", p.name)
                d.artist = "Drive"
                d.heard_note = note
                compare(title_tip.text, note + "\nNight\nDrive", p.name)
                d.title = ""
                compare(title_tip.text, note + "\nDrive", p.name)
                d.artist = ""
                d.heard_note = ""
                mouseMove(top, 1290, 890)

                const source = part(p, "source_dropdown")
                d.heard_note = note
                mouseMove(source, 10, 10)
                const tip_area = findChild(source, "tooltip_part").item
                tryVerify(() => tip_area.tip && tip_area.tip.opened, 3000, p.name)
                const body = findChild(tip_area.tip.contentItem, "body")
                compare(body.textFormat, Text.PlainText, p.name)
                compare(body.text, note + "\nClick to select a data source", p.name)
                compare(body.lineCount, 2, p.name + ": the note and the hint on lines of their own")
                mouseMove(top, 1290, 890)
                tryVerify(() => tip_area.tip === null, 2000, p.name)
                d.heard_note = ""
            }
        }

        // A pick onto the pair a deck not shown holds swaps the two in the engine: the deck that
        // picked says which deck took its old pair; a pick that swaps nothing, or with every deck
        // shown, says nothing.
        function test_a_swap_with_a_deck_not_shown_is_said_data() {
            return [
                { tag: "player pick swaps with deck 5", decks: 4, dropdown: "player_dropdown", index: 4, swap: true },
                { tag: "source pick swaps with deck 6", decks: 4, dropdown: "source_dropdown", index: 1, swap: true },
                { tag: "no swap", decks: 4, dropdown: "player_dropdown", index: 7, swap: false },
                { tag: "six shown", decks: 6, dropdown: "player_dropdown", index: 4, swap: true, shown: true },
            ]
        }
        function test_a_swap_with_a_deck_not_shown_is_said(row) {
            bridge.deck_count = row.decks
            const own = bridge.deck(2), five = bridge.deck(4), six = bridge.deck(5)
            own.filter_index = 0; own.player_index = 1
            five.filter_index = 0; five.player_index = 4
            six.filter_index = 1; six.player_index = 1
            const pickers = findChild(panel_a, "source_pickers")
            findChild(pickers, row.dropdown).choose(row.index)
            // The engine's answer: the picked pair here, this deck's old one there.
            if (row.swap && row.dropdown === "player_dropdown") {
                own.player_index = 4
                five.player_index = 1
            } else if (row.swap) {
                own.filter_index = 1
                six.filter_index = 0
            } else {
                own.player_index = 7
            }
            const want = !row.swap || row.shown ? ""
                : row.dropdown === "player_dropdown"
                    ? "Swapped with deck 5, which is not shown: deck 5 now follows 10.0.0.7 / 2."
                    : "Swapped with deck 6, which is not shown: deck 6 now follows 10.0.0.7 / 2."
            if (want) {
                tryCompare(pickers, "swap_note", want, 2000)
                const popup = findChild(pickers, "swap_popup")
                tryVerify(() => popup.opened, 2000)
                compare(popup.contentItem.Accessible.name, want)
                if (typeof test_artefacts === "string" && test_artefacts !== "")
                    grabImage(top).save(test_artefacts + "/deck_swap_note_" + row.dropdown + ".png")
                mouseClick(popup.contentItem)
                compare(pickers.swap_note, "", "a click puts the note away")
            } else {
                wait(3300)
                compare(pickers.swap_note, "")
            }
            for (const d of [own, five, six]) {
                d.filter_index = -1
                d.player_index = -1
            }
        }

        function test_cue_list_rows_and_switching_it_off() {
            const list = findChild(panel_a, "cue_list")
            verify(list, "shown by default")
            compare(findChild(list, "cue_rows").contentHeight, 0, "empty: header only")
            compare(findChild(list, "cue_header").visible, true)
            bridge.deck(2).cue_rows.set_rows([
                { label: "Intro", timecode: "00:00:10:00", beatgrid: "1.1", time: 10 },
                { label: "Drop", timecode: "00:01:00:00", beatgrid: "", time: 60 },
                { label: "Outro", timecode: "00:03:00:00", beatgrid: "2.5", time: 180 }
            ])
            const flick = findChild(list, "cue_rows")
            tryCompare(flick, "contentHeight", 90)
            const rows = []
            for (let i = 0; i < flick.contentItem.children.length; ++i) {
                if (flick.contentItem.children[i].label !== undefined)
                    rows.push(flick.contentItem.children[i])
            }
            compare(rows.map(r => r.y), [0, 30, 60], "rows 30 apart")
            compare(rows.map(r => [r.label, r.timecode, r.beat]),
                    [["Intro", "00:00:10:00", "1.1"], ["Drop", "00:01:00:00", ""], ["Outro", "00:03:00:00", "2.5"]])
            verify(findChild(panel_b, "cue_list") === null, "the strip has no cue list")

            bridge.deck(2).setlist_time = "00:12:00:00"
            bridge.deck_option_a = false
            const area = findChild(panel_a, "cue_area")
            tryCompare(findChild(panel_a, "cue_part").item, "objectName", "cue_filler")
            tryVerify(() => findChild(panel_a, "cue_list") === null)
            const setlist = findChild(panel_a, "setlist_time")
            const right = setlist.mapToItem(area, setlist.width, 0).x
            fuzzyCompare(right, area.width, 1.5, "the setlist time stays at the right (layouts round to whole pixels)")
            compare(setlist.text, "00:12:00:00")
            bridge.deck_option_a = true
            tryVerify(() => findChild(panel_a, "cue_list") !== null)
            bridge.deck(2).setlist_time = ""
        }

        // The fill left out under opaque children: the strips cover each whole pixel of the area
        // once, except those at least a pixel inside a hole, and none of those.
        function test_background_strips_leave_out_only_what_holes_cover_data() {
            return [
                { tag: "no holes", holes: [], strips: 1 },
                { tag: "hole in the middle", holes: [{ x: 5, y: 3, width: 8, height: 5 }], strips: 4 },
                { tag: "hole on the left edge, full height", holes: [{ x: -2, y: -1, width: 6, height: 20 }], strips: 1 },
                { tag: "two holes side by side", holes: [{ x: 2, y: 2, width: 5, height: 6 },
                                                         { x: 9, y: 4, width: 6, height: 6 }], strips: 7 },
                { tag: "overlapping holes", holes: [{ x: 2, y: 2, width: 8, height: 6 },
                                                    { x: 6, y: 4, width: 8, height: 6 }], strips: 6 },
                { tag: "fractional edges", holes: [{ x: 3.5, y: 2.25, width: 7.3, height: 4.6 }], strips: 4 },
                { tag: "hole too thin to leave anything out", holes: [{ x: 4, y: 0, width: 2, height: 12 }], strips: 1 },
                { tag: "holes outside, empty or missing", holes: [{ x: 30, y: 30, width: 5, height: 5 },
                                                                  { x: 2, y: 2, width: 0, height: 5 }, null], strips: 1 },
                { tag: "hole over everything", holes: [{ x: -5, y: -5, width: 40, height: 40 }], strips: 0 }
            ]
        }

        function test_background_strips_leave_out_only_what_holes_cover(row) {
            const w = 20, h = 12
            const strips = DeckPanelMath.background_strips(w, h, row.holes)
            compare(strips.length, row.strips, JSON.stringify(strips))
            const inside = (r, px, py) => r && px >= Math.floor(r.x) + 1 && px + 1 <= Math.ceil(r.x + r.width) - 1
                                          && py >= Math.floor(r.y) + 1 && py + 1 <= Math.ceil(r.y + r.height) - 1
            for (let py = 0; py < h; ++py)
                for (let px = 0; px < w; ++px) {
                    const hidden = row.holes.some((r) => inside(r, px, py))
                    const count = strips.filter((s) => px >= s.x && px + 1 <= s.x + s.width
                                                       && py >= s.y && py + 1 <= s.y + s.height).length
                    compare(count, hidden ? 0 : 1, "pixel " + px + "," + py)
                }
        }

        // Left out under the badge, overview, waveform and cue list, the fill still shows between
        // them: nothing of what lies below comes through, with the panels at fractional places.
        function test_panels_fill_every_pixel_their_children_leave() {
            bridge.live_deck = 2
            bridge.deck(0).cue_rows.set_rows([{ label: "Intro", timecode: "00:00:10:00", beatgrid: "1.1", time: 10 }])
            const backdrop = createTemporaryObject(backdrop_component, top)
            for (const name of ["card", "strip"])
                findChild(backdrop, name).bridge = bridge
            waitForRendering(backdrop)
            const strip = findChild(backdrop, "strip")
            verify(findChild(strip, "background").count > 1, "the strip's fill is cut around its children")
            const image = grabImage(backdrop)
            for (const name of ["card", "strip"]) {
                const p = findChild(backdrop, name)
                let gaps = 0, fill = 0
                for (let y = Math.ceil(p.y); y < Math.floor(p.y + p.height); ++y)
                    for (let x = Math.ceil(p.x); x < Math.floor(p.x + p.width); ++x) {
                        const c = image.pixel(x, y)
                        if (Qt.colorEqual(c, "#ff00ff"))
                            ++gaps
                        else if (Qt.colorEqual(c, "#181818"))
                            ++fill
                    }
                compare(gaps, 0, name + ": pixels of the backdrop showing")
                verify(fill > p.width * p.height / 10, name + ": the fill shows between the children (" + fill + ")")
            }
            bridge.deck(0).cue_rows.set_rows([])
        }

        // The cue table's timecodes and beats are never cut: their columns take the widest text;
        // the label takes the rest, elides, and its header stays whole down to the table's minimum.
        function test_cue_columns_fit_their_numbers_data() {
            return [
                { tag: "at its minimum", width: -1 },
                { tag: "narrow card", width: 230 },
                { tag: "wide card", width: 600 }
            ]
        }

        function test_cue_columns_fit_their_numbers(row) {
            column_cues.set_rows([
                { label: "Drop into the second chorus with the full light rig", timecode: "00:00:15:00", beatgrid: "31.05" },
                { label: "Outro", timecode: "01:59:59:29", beatgrid: "1312.75" }])
            const list = createTemporaryObject(cue_list_component, top, { cue_rows: column_cues })
            list.width = row.width < 0 ? list.minimum_width : row.width
            waitForRendering(list)
            const texts = []
            const collect = (item) => {
                if (item.objectName && item.objectName.endsWith("_text"))
                    texts.push(item)
                for (let i = 0; i < item.children.length; ++i)
                    collect(item.children[i])
            }
            collect(list)
            compare(texts.length, 9, "header and two rows of three cells")
            for (const t of texts) {
                const whole = Math.ceil(t.implicitWidth) <= Math.ceil(t.width) + 0.5 && !t.truncated
                const may_elide = t.objectName === "first_text" && t.text !== "Label"
                if (!may_elide)
                    verify(whole, "\"" + t.text + "\" cut at width " + list.width)
                verify(t.parent.width >= t.width + (t.objectName === "first_text" ? 5 : 0) - 0.5,
                       "\"" + t.text + "\" runs past its column")
            }
            const label = texts.find(t => t.text.startsWith("Drop"))
            compare(label.truncated, row.width < 500, "the long label elides in a narrow table only")
        }

        function test_a_deck_window_panel_shows_its_own_bridge() {
            const panel = panel_b_component.createObject(top, { bridge: window_bridge, deck_number: 2 })
            bridge.deck(1).title = "Main window"
            window_bridge.deck(1).title = "Deck window"
            window_bridge.deck(1).bpm = 126
            window_bridge.live_deck = 2
            compare(findChild(panel, "title_text").text, "Deck window")
            compare(findChild(panel, "tempo").text, "126.00 BPM")
            compare(String(findChild(panel, "tile").color), "#52b560")
            const size = window_bridge.deck(1).waveform_size
            const cell = findChild(panel, "waveform_cell")
            compare([size.width, size.height], [cell.width, cell.height], "the window's own row")
            verify(!bridge.deck(1).waveform_size.width || bridge.deck(1).waveform_size.width < 0)
            panel.destroy()
        }

        function test_panels_take_their_own_windows_scale() {
            const w = createTemporaryObject(small_window_component, top)
            for (const name of ["small_a", "small_b"]) {
                const panel = findChild(w.contentItem, name)
                verify(panel, name)
                fuzzyCompare(panel.s, 0.55, 1e-9, name)
                fuzzyCompare(findChild(panel, "title_block").font_size, 18 * 0.55, 1e-9, name)
                compare(panel.overview_height, 0, name + ": a 480 high window has no room for the overview")
            }
            compare(panel_a.s, 1)
            compare(panel_b.s, 1)
        }
    
        // A narrow card keeps its title readable on a line of its own; a low strip lines its six
        // buttons up beside the waveform so each stays tall enough to read.
        function test_header_and_buttons_make_room_data() {
            return [
                { tag: "wide card", component: "a", width: 1000, height: 460, title_line: false, in_line: false },
                { tag: "narrow card", component: "a", width: 580, height: 460, title_line: true, in_line: false },
                { tag: "tall strip", component: "b", width: 1200, height: 260, title_line: false, in_line: false },
                { tag: "low strip", component: "b", width: 1200, height: 110, title_line: false, in_line: true }
            ]
        }

        function test_header_and_buttons_make_room(row) {
            const component = row.component === "a" ? panel_a_component : panel_b_component
            const panel = createTemporaryObject(component, top, { x: 0, y: 0, width: row.width, height: row.height,
                                                                  bridge: bridge, deck_number: 1 })
            bridge.deck(0).title = "Midnight Circuit (Extended Mix)"
            waitForRendering(panel)
            const title = findChild(panel, "title_block"), tempo = findChild(panel, "tempo")
            const header = findChild(panel, "header")
            tryVerify(() => (tempo.y > title.y) === row.title_line, 1000, "tempo below the title")
            if (row.title_line)
                verify(title.width > header.width * 0.8, "the title takes the header's width")
            const reload = findChild(panel, "reload"), rec_cue = findChild(panel, "rec_cue")
            compare(reload.y === rec_cue.y, row.in_line, "buttons side by side")
            verify(reload.height >= 18, "buttons stay readable: " + reload.height)
            verify(reload.width >= 80, "button text fits: " + reload.width)
        }
    }
}
