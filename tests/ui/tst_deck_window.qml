import QtQuick
import QtTest
import Nembra.Ui
import Nembra.Controller
import "../../ui/deck_window/DeckWindowMath.js" as DeckWindowMath
import "../../ui/decks/DeckPanelMath.js" as DeckPanelMath

Item {
    id: top
    width: 600
    height: 400

    AppBridge { id: shared_bridge; Component.onCompleted: init_deck_models() }

    Component {
        id: window_component
        DeckWindow { bridge: shared_bridge; deck_index: 2; show_resize_handles: true }
    }
    Component {
        id: compact_component
        CompactDeck { bridge: shared_bridge; deck_number: 3; width: 400; height: 260 }
    }
    // The grid card of the main window, which shares the title block.
    Component {
        id: card_component
        DeckPanelA { bridge: shared_bridge; deck_number: 3; width: 700; height: 460 }
    }
    // As the program does: a data source picked in a panel comes back as the deck's row.
    Connections {
        target: shared_bridge
        function onDeck_filter_changed(deck, text) {
            shared_bridge.deck(deck - 1).filter_index = shared_bridge.filter_choices.indexOf(text)
        }
    }
    SignalSpy { id: drag_spy; signalName: "drag_window" }
    SignalSpy { id: close_spy; signalName: "close_window" }
    SignalSpy { id: resize_spy; signalName: "resize_drag" }

    TestCase {
        name: "DeckWindow"
        when: windowShown

        function init() {
            for (let row = 0; row < 6; ++row) {
                const d = shared_bridge.deck(row)
                d.title = ""
                d.artist = ""
                d.bpm = 0
                d.progress = 0
                d.timecode = "00:00:00:00"
                d.setlist_time = ""
                d.filter_index = 0
            }
            shared_bridge.filter_choices = []
        }

        function show(w, width, height) {
            const win = createTemporaryObject(window_component, top, { width: width, height: height || 300 })
            win.visible = true
            waitForRendering(win.contentItem)
            drag_spy.target = win
            close_spy.target = win
            resize_spy.target = win
            drag_spy.clear(); close_spy.clear(); resize_spy.clear()
            return win
        }

        // Widths below 1 are offsets from where the full panel begins: its minimum plus the margins.
        function test_the_view_follows_the_width_data() {
            return [
                { tag: "499", width: 499, view: "compact_view" },
                { tag: "500", width: 500, view: "compact_view" },  // the full panel needs more than 484
                { tag: "threshold - 1", width: -1, view: "compact_view" },
                { tag: "threshold", width: 0, view: "full_panel" },
                { tag: "800", width: 800, view: "full_panel" },
            ]
        }
        function test_the_view_follows_the_width(row) {
            const w = show(null, 800)
            const threshold = DeckWindowMath.full_panel_threshold(w.full_minimum_width)
            verify(threshold > 500, "threshold " + threshold)
            w.width = row.width > 0 ? row.width : threshold + row.width
            tryVerify(() => w.panel && w.panel.objectName === row.view, 1000)
            tryVerify(() => w.panel && w.panel.width === w.width - 16, 1000)
            compare(w.panel.x, 0)
            compare(w.panel.parent.parent.x, 8)
            compare(w.title, "Deck 3")
            verify(w.minimumHeight >= 150)
        }

        // A deck window opens wide enough for its full panel.
        function test_opens_with_the_full_panel() {
            const w = createTemporaryObject(window_component, top)
            w.visible = true
            waitForRendering(w.contentItem)
            compare(w.panel.objectName, "full_panel")
            verify(w.width >= DeckWindowMath.full_panel_threshold(w.full_minimum_width))
        }

        // The full panel's own minimum sets where it begins; never below 500.
        function test_threshold_math() {
            compare(DeckWindowMath.full_panel_threshold(560), 576)
            compare(DeckWindowMath.full_panel_threshold(300), 500)
            compare(DeckWindowMath.full_panel_threshold(NaN), 500)
            compare(DeckWindowMath.ui_scale(300, 150), 1)
            compare(DeckWindowMath.ui_scale(1200, 900), 2)
            compare(DeckWindowMath.minimum_height(175), 191)
            compare(DeckWindowMath.minimum_height(20), 150)
            // A minimum from a larger scale shrinks with it; one from a smaller scale stands.
            compare(DeckWindowMath.full_minimum_at(1280, 3.2, 1), 400)
            compare(DeckWindowMath.full_minimum_at(590, 1, 1.2), 590)
            compare(DeckWindowMath.full_minimum_at(590, 1, 1), 590)
            compare(DeckWindowMath.full_minimum_at(NaN, 1, 1), 0)
        }

        function test_crossing_the_threshold_swaps_with_current_values() {
            shared_bridge.deck(2).title = "Night Drive"
            const w = show(null, 700)
            compare(w.panel.objectName, "full_panel")
            compare(w.panel.values.title, "Night Drive")
            const measured = w.full_minimum_width
            verify(measured > 484, "full panel minimum " + measured)
            w.width = 450
            tryVerify(() => w.panel && w.panel.objectName === "compact_view", 1000)
            compare(findChild(w.panel, "title").text, "Title: Night Drive")
            // The compact view's footer fits: the minimum height follows it.
            verify(w.minimumHeight >= w.panel.minimum_height + 16)
            w.width = 700
            tryVerify(() => w.panel && w.panel.objectName === "full_panel", 1000)
        }

        // A minimum measured on a large screen stands for that size only: back at 800 x 300 the full
        // panel shows, without the window having been large at scale 1 first.
        function test_the_full_panel_after_a_large_size() {
            const w = show(null, 1920, 1080)
            tryVerify(() => w.panel && w.panel.objectName === "full_panel", 1000)
            tryVerify(() => w.kept_full_minimum_scale > 3, 1000)
            const large = w.full_minimum_width
            verify(large > 784, "the minimum at scale " + w.ui_scale + " is " + large)
            w.width = 800
            w.height = 300
            tryCompare(w, "ui_scale", 1)
            tryVerify(() => w.panel && w.panel.objectName === "full_panel", 1000)
            verify(w.full_minimum_width + 16 <= 800, "minimum " + w.full_minimum_width)
            // And narrow at scale 1 the compact view follows the measurement there.
            w.width = 560
            tryVerify(() => w.panel && w.panel.objectName === "compact_view", 1000)
        }

        // Measured at scale 1, then a little larger: once settled, the view shown is the one the
        // full panel's own minimum at that scale calls for, whichever view was there before.
        function test_a_slightly_larger_window_settles_on_the_minimum_at_its_scale_data() {
            return [
                { tag: "640 x 330", width: 640 }, { tag: "660 x 330", width: 660 },
                { tag: "680 x 330", width: 680 }, { tag: "720 x 330", width: 720 },
            ]
        }
        function test_a_slightly_larger_window_settles_on_the_minimum_at_its_scale(row) {
            const w = show(null, 800, 300)
            tryVerify(() => w.panel && w.panel.objectName === "full_panel", 1000)
            w.width = 560
            tryVerify(() => w.panel && w.panel.objectName === "compact_view", 1000)
            w.width = row.width
            w.height = 330
            tryVerify(() => w.ui_scale > 1, 1000)
            wait(50)
            if (w.panel.objectName === "full_panel") {
                tryVerify(() => w.kept_full_minimum_scale === w.ui_scale, 1000)
                verify(w.width >= w.kept_full_minimum + 16, "full at " + w.width + " needing " + w.kept_full_minimum)
            } else {
                // The compact view stands only on a minimum measured at this very scale.
                compare(w.kept_full_minimum_scale, w.ui_scale, "compact on a minimum from another scale")
                verify(w.width < w.kept_full_minimum + 16)
            }
        }

        // The timecode grows with a window clearly larger than the default, as the title and tempo
        // do; it never shrinks below its size.
        function test_the_timecode_follows_the_window_scale_data() {
            return [
                { tag: "800 x 300", width: 800, height: 300, scale: 1 },
                { tag: "640 x 330", width: 640, height: 330, scale: 1 },
                { tag: "1920 x 500", width: 1920, height: 500, scale: 0.9 * 500 / 300 },
                { tag: "1920 x 1080", width: 1920, height: 1080, scale: 0.9 * 3.2 },
            ]
        }
        function test_the_timecode_follows_the_window_scale(row) {
            const w = show(null, row.width, row.height)
            tryVerify(() => w.panel && w.panel.objectName === "full_panel", 1000)
            const block = findChild(w.panel, "timecode_block")
            const text = findChild(block, "timecode_text")
            tryCompare(block, "text_scale", row.scale)
            fuzzyCompare(block.implicitHeight, Math.ceil(text.implicitHeight * row.scale), 1)
            verify(block.width >= text.width * row.scale - 1, "the scaled digits fit their block")
        }

        // The row is deck_index's: a change there shows, a change of another row does not.
        function test_rows_by_deck_index() {
            const w = show(null, 400)
            shared_bridge.deck(2).title = "Three"
            shared_bridge.deck(1).title = "Two"
            compare(findChild(w.panel, "title").text, "Title: Three")
            compare(findChild(w.panel, "deck_number").text, "3")
        }

        function test_presses_data() {
            return [
                { tag: "background of the compact view", width: 400, x: 200, y: 120, drag: 1, resize: -1 },
                { tag: "3 px from the left edge", width: 400, x: 3, y: 100, drag: 0, resize: 0 },
                { tag: "7 px from the left edge", width: 400, x: 7, y: 100, drag: 0, resize: -1 },
                { tag: "free part of the full panel", width: 700, x: 300, y: 250, drag: 1, resize: -1 },
            ]
        }
        function test_presses(row) {
            const w = show(null, row.width)
            mousePress(w.contentItem, row.x, row.y)
            mouseRelease(w.contentItem, row.x, row.y)
            compare(drag_spy.count, row.drag)
            compare(resize_spy.count, row.resize < 0 ? 0 : 1)
            if (row.resize >= 0)
                compare(resize_spy.signalArguments[0][0], row.resize)
        }

        function test_a_button_press_is_the_buttons() {
            const w = show(null, 700)
            const button = findChild(w.panel, "reload")
            verify(button, "the panel's reload button")
            const p = button.mapToItem(w.contentItem, button.width / 2, button.height / 2)
            mousePress(w.contentItem, p.x, p.y)
            mouseRelease(w.contentItem, p.x, p.y)
            compare(drag_spy.count, 0)
        }

        // The texts of `names` under `item` that are shown, with their rectangles in `item`.
        function shown_texts(item, names) {
            const out = []
            for (const name of names) {
                const t = findChild(item, name)
                if (!t || !t.visible || t.text === "")
                    continue
                const p = t.mapToItem(item, 0, 0)
                const w = Math.min(t.width, Math.ceil(t.implicitWidth))
                const x = t.horizontalAlignment === Text.AlignRight ? p.x + t.width - w : p.x
                out.push({ name: name, text: t, x: x, y: p.y + (t.height - t.contentHeight) / 2, w: w, h: t.contentHeight })
            }
            return out
        }
        function verify_apart(texts, where) {
            for (let i = 0; i < texts.length; ++i)
                for (let j = i + 1; j < texts.length; ++j) {
                    const a = texts[i], b = texts[j]
                    const apart = a.x + a.w <= b.x + 0.5 || b.x + b.w <= a.x + 0.5 || a.y + a.h <= b.y + 0.5
                                  || b.y + b.h <= a.y + 0.5
                    verify(apart, where + ": " + a.name + " overlaps " + b.name)
                }
        }

        // In a deck window of any width the strip's title gets at least what the strip's own layout
        // gives it beside a 130 px timecode, the 110 px tempo, the 200 px sources and a start time
        // of at most 90: a realistic title stays whole, and one that does not fit is cut only on a
        // line of its own, beside sources no wider than it. No header text is cut or covers another.
        function test_full_panel_header_gives_the_title_room_data() {
            const realistic = "Night Drive (Extended Mix)"
            const long_title = "A very long title that cannot fit into the deck window's header at all, not even close, "
                               + "not in a window as wide as a whole screen, however the header shares its room out"
            // Where the strip begins, the start time has no room for its whole text and is left out.
            return [
                { tag: "where it begins", width: 0, title: realistic, whole: true, start_time: false },
                { tag: "default 800", width: 800, title: realistic, whole: true, start_time: true },
                { tag: "1000", width: 1000, title: realistic, whole: true, start_time: true },
                { tag: "1400", width: 1400, title: realistic, whole: true, start_time: true },
                { tag: "800, very long", width: 800, title: long_title, whole: false, start_time: true },
                { tag: "1400, very long", width: 1400, title: long_title, whole: false, start_time: true },
            ]
        }
        function test_full_panel_header_gives_the_title_room(row) {
            const d = shared_bridge.deck(2)
            d.title = row.title
            d.setlist_time = "00:41:30:00"
            d.timecode = "00:03:12:18"
            d.bpm = 124
            const w = show(null, 800)
            if (row.width > 0)
                w.width = row.width
            else
                w.width = Math.ceil(DeckWindowMath.full_panel_threshold(w.full_minimum_width))
            tryVerify(() => w.panel && w.panel.objectName === "full_panel" && w.panel.width === w.width - 16, 1000)
            waitForRendering(w.contentItem)
            const p = w.panel
            const block = findChild(p, "title_block"), title = findChild(p, "title_text")
            const pickers = findChild(p, "source_pickers")
            const header = findChild(p, "header")
            const part_share = header.width - 4 - 20 - 4 * 10 - 130 - 110 * p.s - 200 - 90
            compare(title.truncated, !row.whole, "title cut")
            if (title.truncated) {
                verify(block.width >= part_share - 1, "title block " + block.width + " below " + part_share)
                verify(p.two_row_header, "a title that does not fit beside the others gets its own line")
                verify(block.width >= pickers.width, "title " + block.width + " beside sources " + pickers.width)
            }
            compare(findChild(p, "setlist_time").visible, row.start_time, "the start time is shown")
            const texts = shown_texts(p, ["title_text", "label", "setlist_time", "tempo"])
            compare(texts.length, row.start_time ? 4 : 3)
            for (const t of texts.slice(1))
                verify(!t.text.truncated && Math.ceil(t.text.implicitWidth) <= Math.ceil(t.text.width), t.name + " whole")
            verify_apart(texts, "width " + w.width)
            for (const t of texts)
                verify(t.x >= header.mapToItem(p, 0, 0).x && t.x + t.w <= p.width, t.name + " inside the header")
        }

        // The overview takes the spare height, so the titles follow it and the texts end at the
        // foot; at the window's narrowest the titles take the whole width above timecode and
        // tempo, and read whole or cut only past a readable width. No text covers another.
        function test_footer_follows_the_overview_data() {
            return [
                { tag: "450 x 300", width: 450, height: 300, title: "Night Drive", artist: "Kirsten Sommer", whole: true },
                { tag: "300 x 400", width: 300, height: 400, title: "Night Drive", artist: "Kirsten Sommer", whole: true },
                { tag: "narrowest", width: 300, height: 0, title: "Night Drive", artist: "Kirsten Sommer", whole: true },
                { tag: "narrowest, long", width: 300, height: 0, title: "Night Drive (Extended Mix)",
                  artist: "Kirsten Sommer & The Late Hours", whole: false },
                { tag: "499 x 200, long", width: 499, height: 200, title: "Night Drive (Extended Mix)",
                  artist: "Kirsten Sommer & The Late Hours", whole: false },
            ]
        }
        function test_footer_follows_the_overview(row) {
            const d = shared_bridge.deck(2)
            d.title = row.title
            d.artist = row.artist
            d.timecode = "00:03:12:18"
            d.bpm = 124
            const w = show(null, row.width, row.height || 150)
            if (!row.height)
                w.height = w.minimumHeight
            tryVerify(() => w.panel && w.panel.objectName === "compact_view" && w.panel.height === w.height - 16, 1000)
            waitForRendering(w.contentItem)
            const c = w.panel
            const overview = findChild(c, "overview"), block = findChild(c, "title_block")
            const overview_bottom = overview.mapToItem(c, 0, overview.height).y
            const title = findChild(c, "title"), artist = findChild(c, "artist")
            const texts = shown_texts(c, ["title", "artist", "timecode", "tempo"])
            compare(texts.length, 4)
            const top_text = Math.min(...texts.map(t => t.y)), bottom_text = Math.max(...texts.map(t => t.y + t.h))
            verify(top_text - overview_bottom <= 14, "gap under the overview: " + (top_text - overview_bottom))
            verify(c.height - bottom_text <= 14, "gap at the foot: " + (c.height - bottom_text))
            verify_apart(texts, row.tag)
            for (const t of [title, artist]) {
                compare(t.truncated, !row.whole && Math.ceil(t.implicitWidth) > t.width, t.objectName)
                if (t.truncated)
                    verify(t.width >= DeckPanelMath.title_minimum_width(c.s) + 60, t.objectName + " " + t.width)
            }
            verify(!row.whole || !findChild(c, "timecode").truncated)
            verify(!findChild(c, "timecode").truncated && !findChild(c, "tempo").truncated, "time whole")
            for (const t of texts)
                verify(t.x >= 0 && t.x + t.w <= c.width && t.y + t.h <= c.height, t.name + " inside the view")
        }

        // A deck waiting for its data source says so where its title goes, in the deck window's
        // full panel and compact view and in the main window's card, until a source is picked
        // (in the panel's source list, or elsewhere: the row follows).
        function test_a_deck_without_source_says_so_data() {
            return [
                { tag: "full panel", width: 800, name: "title_text", prefix: "" },
                { tag: "compact view", width: 400, name: "title", prefix: "Title: " },
                { tag: "grid card", width: 0, name: "title_text", prefix: "" },
            ]
        }
        function test_a_deck_without_source_says_so(row) {
            const d = shared_bridge.deck(2)
            d.filter_index = -1
            const view = row.width > 0 ? show(null, row.width).panel : createTemporaryObject(card_component, top)
            waitForRendering(view)
            const title = findChild(view, row.name)
            compare(title.text, "No data source")
            verify(!title.truncated)
            verify(title.opacity < 1, "dimmed")
            compare(title.Accessible.name, "No data source")

            shared_bridge.filter_choices = ["192.168.0.21", "Local"]
            const dropdown = findChild(view, "source_dropdown")
            if (dropdown) {
                compare(title.text, "No data source", "offered sources are not picked ones")
                mousePress(dropdown, 20, dropdown.height / 2)
                mouseRelease(dropdown, 20, dropdown.height / 2)
                tryVerify(() => dropdown.list_popup && dropdown.list_popup.opened)
                const rows = findChild(dropdown.list_popup.contentItem, "dropdown_rows")
                const p = dropdown.list_popup.contentItem.mapFromItem(rows, 20, 30 + 15)
                mousePress(dropdown.list_popup.contentItem, p.x, p.y)
                mouseRelease(dropdown.list_popup.contentItem, p.x, p.y)
                tryCompare(d, "filter_index", 1)
            } else {
                d.filter_index = 1
            }
            compare(title.text, row.prefix)
            compare(title.opacity, 1)
            d.title = "Night Drive"
            compare(title.text, row.prefix + "Night Drive")
            d.filter_index = -1
            compare(title.text, row.prefix + "Night Drive", "a known track shows its title")

            // Bound to a sender not heard: no "No data source"; once it is quiet, the note first.
            d.title = ""
            d.source_text = "127.0.0.3"
            compare(title.text, row.prefix)
            d.heard_note = "127.0.0.3 / 3: not heard yet"
            compare(title.text, "127.0.0.3 / 3: not heard yet")
            compare(title.Accessible.name, title.text)
            d.title = "Night Drive"
            compare(title.text, "127.0.0.3 / 3: not heard yet \u2014 " + row.prefix + "Night Drive")
            d.heard_note = ""
            d.source_text = ""
            d.title = ""
        }

        function test_right_click_hides_press_alone_does_not() {
            const w = show(null, 400)
            mousePress(w.contentItem, 200, 120, Qt.RightButton)
            compare(close_spy.count, 0)
            mouseRelease(w.contentItem, 200, 120, Qt.RightButton)
            compare(close_spy.count, 1)
            // Slid off the window before letting go: taken back.
            mousePress(w.contentItem, 200, 120, Qt.RightButton)
            mouseMove(w.contentItem, 200, -40)
            mouseRelease(w.contentItem, 200, -40, Qt.RightButton)
            compare(close_spy.count, 1)
        }
    }

    TestCase {
        name: "CompactDeck"
        when: windowShown

        function test_tempo_data() {
            return [
                { tag: "128", bpm: 128, text: "128.00 BPM" },
                { tag: "0.004", bpm: 0.004, text: "0.00 BPM" },
                { tag: "0", bpm: 0, text: "--.-- BPM" },
                { tag: "-3", bpm: -3, text: "--.-- BPM" },
                { tag: "NaN", bpm: NaN, text: "--.-- BPM" },
            ]
        }
        function test_tempo(row) {
            shared_bridge.deck(2).bpm = row.bpm
            const c = createTemporaryObject(compact_component, top)
            const tempo = findChild(c, "tempo")
            compare(tempo.text, row.text.replace(".", tempo.decimal_point))
        }

        function test_shade_data() {
            return [
                { tag: "quarter", progress: 0.25, part: 0.25 },
                { tag: "beyond the end", progress: 1.7, part: 1 },
                { tag: "negative", progress: -0.5, part: 0 },
            ]
        }
        function test_shade(row) {
            shared_bridge.deck(2).progress = row.progress
            const c = createTemporaryObject(compact_component, top)
            const overview = findChild(c, "overview")
            verify(overview.width > 0)
            verify(overview.height >= 40)
            fuzzyCompare(findChild(c, "played_shade").width, overview.width * row.part, 0.01)
        }

        // Title and artist as they are, markup and all; the tooltip shows them after a rest.
        function test_literal_tooltip() {
            shared_bridge.deck(2).title = "<b>Night</b> & Drive"
            shared_bridge.deck(2).artist = "A <i>B</i>"
            const c = createTemporaryObject(compact_component, top)
            compare(findChild(c, "title").text, "Title: <b>Night</b> & Drive")
            compare(findChild(c, "title").textFormat, Text.PlainText)
            compare(c.tooltip_text, "<b>Night</b> & Drive\nA <i>B</i>")
            const area = findChild(c, "tooltip_area")
            verify(area.plain_text)
            const block = findChild(c, "title_block")
            const p = block.mapToItem(top, 10, block.height / 2)
            mouseMove(top, p.x, p.y)
            tryVerify(() => area.shown, 1500)
            mouseMove(top, 5, 5)
            tryVerify(() => !area.shown, 500)
        }

        // Beside the time, the title block gives way first; the timecode and tempo keep their width.
        function test_title_elides_before_the_timecode() {
            shared_bridge.deck(2).title = "A very long title that cannot fit beside the time"
            shared_bridge.deck(2).timecode = "00:01:02:03"
            const c = createTemporaryObject(compact_component, top, { width: 480 })
            verify(c.time_beside)
            const title = findChild(c, "title")
            const timecode = findChild(c, "timecode")
            verify(title.truncated)
            fuzzyCompare(timecode.width, timecode.implicitWidth, 1)
            verify(!timecode.truncated)
            verify(title.mapToItem(c, title.width, 0).x <= timecode.mapToItem(c, 0, 0).x)
        }

        function test_layout_at_400_by_300() {
            const c = createTemporaryObject(compact_component, top, { width: 400, height: 300 })
            const lamps = findChild(c, "beat_lamps")
            const overview = findChild(c, "overview")
            const number = findChild(c, "deck_number")
            const o = overview.mapToItem(c, 0, 0)
            compare(o.y, lamps.mapToItem(c, 0, 0).y + lamps.height + 10)
            compare(overview.width, 400 - 20 - 10 - number.width)
            compare(number.font.pixelSize, 16)
            verify(overview.height >= 40)
            fuzzyCompare(number.mapToItem(c, 0, number.height / 2).y, o.y + overview.height / 2, 1)  // centred beside it
            // The footer fits in the minimum height the view reports.
            verify(c.minimum_height >= 150 && c.minimum_height < 220, "minimum " + c.minimum_height)
        }
    }
}
