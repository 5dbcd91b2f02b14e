import QtQuick
import QtTest
import Nembra.Ui
import Nembra.Controller
import "../../ui/cue_editor/CueEditorMath.js" as M

Item {
    id: top
    width: 1300
    height: 700

    CueMarkerModel { id: markers }
    CueRowModel { id: rows }
    QtObject {
        id: snapper
        property var asked: []
        function snap_time(t, snap) {
            asked.push([t, snap])
            return snap ? Math.round(t) : t
        }
    }
    QtObject {
        id: bridge_stub
        property int deck_count: 4
    }

    CueEditorContent {
        id: content
        width: 624
        height: 650
        bridge: bridge_stub
        editor: snapper
        cue_markers: markers
        cue_rows: rows
    }

    TestCase {
        id: test
        name: "CueEditor"
        when: windowShown

        property var calls: []

        function record(name) {
            return (...args) => calls.push([name].concat(args))
        }

        function initTestCase() {
            for (const name of ["add_cue", "move_cue", "scroll_view", "link_deck", "close_requested"])
                content[name].connect(record(name))
            content.view_changed.connect(() => calls.push(["view_changed"]))
        }

        function init() {
            content.width = 624
            content.duration = 0
            content.zoom = 20
            content.scroll_x = 0
            content.selected_cue_id = -1
            content.linked_deck = 0
            content.playhead_time = -1
            content.dragged_marker = -1
            markers.set_rows([])
            snapper.asked = []
            bridge_stub.deck_count = 4
            content.track_name = "Night Drive"
            calls = []
        }

        function open_track(seconds) {
            content.duration = seconds
            calls = []
        }

        function named(name) {
            return calls.filter(c => c[0] === name)
        }

        function detail() {
            return findChild(content, "detail")
        }

        function marker(i) {
            return findChild(content, "detail_markers").itemAt(i)
        }

        function test_no_track() {
            content.track_name = ""
            compare(content.zoom_ratio, 1.0)
            content.zoom_at(300, 1.5)
            content.fit_view()
            compare(content.zoom, 20)
            compare(content.scroll_x, 0)
            compare(named("view_changed").length, 0)
            compare(findChild(content, "track_name").text, "No track")
            content.track_name = "  "
            compare(findChild(content, "track_name").text, "  ")
            content.track_name = ""
        }

        // With no track the waveform's place offers the decks' tracks and says where the Set List's
        // way in is; a deck's button links it like the toolbar, and a press there adds no cue.
        function test_no_track_offers_a_deck_track_data() {
            return [{ tag: "4 decks", decks: 4, buttons: 4 }, { tag: "6 decks", decks: 6, buttons: 6 }]
        }
        function test_no_track_offers_a_deck_track(row) {
            bridge_stub.deck_count = row.decks
            content.track_name = ""
            waitForRendering(content)
            const pick = findChild(content, "pick_track")
            verify(pick.visible)
            const box = pick.mapToItem(detail(), 0, 0, pick.width, pick.height)
            verify(box.x >= 0 && box.x + box.width <= detail().width, "the offer fits the waveform's width")
            verify(box.y >= 0 && box.y + box.height <= detail().height, "the offer fits the waveform's height")
            const decks = findChild(content, "pick_track_decks")
            compare(decks.options.map((o) => o.label), ["Deck 1", "Deck 2", "Deck 3", "Deck 4", "Deck 5", "Deck 6"].slice(0, row.buttons))
            verify(findChild(content, "pick_track_setlist").text.indexOf("Open in Cue Editor") >= 0)
            mouseClick(pick, 4, 4, Qt.RightButton)
            compare(named("add_cue"), [], "a press on the offer adds no cue")
            let second = null
            for (let i = 0; i < decks.children.length; ++i)
                if (decks.children[i].text === "Deck 2")
                    second = decks.children[i]
            verify(second, "a Deck 2 button")
            mouseClick(second)
            compare(named("link_deck"), [["link_deck", 2]])
            compare(content.linked_deck, 2)
            compare(findChild(content, "deck_chooser").value, 2, "the toolbar shows the same link")
            content.track_name = "Night Drive"
            verify(!pick.visible, "a track shown takes the offer away")
        }

        function test_zoom_buttons_data() {
            return [
                { tag: "fit", clicks: [], zoom: 5 },
                { tag: "+", clicks: ["zoom_in"], zoom: 7.5 },
                { tag: "+ stops at 500", clicks: Array(20).fill("zoom_in"), zoom: 500 },
                { tag: "- stops at the fit", clicks: ["zoom_in", "zoom_out", "zoom_out", "zoom_out"], zoom: 5 },
                { tag: "fit after zooming", clicks: ["zoom_in", "zoom_in", "fit"], zoom: 5 },
            ]
        }

        // A 120 s track in a 600 px view fits at 5 px/s; the time at the centre stays while no limit is hit.
        function test_zoom_buttons(row) {
            open_track(120)
            compare(content.zoom, 5)
            content.center_on_time(60)
            for (const name of row.clicks)
                mouseClick(findChild(content, name))
            fuzzyCompare(content.zoom, row.zoom, 1e-3)
            if (row.zoom > 5 && row.zoom < 500)
                fuzzyCompare(content.center_time, 60, 1e-3)
            if (row.clicks.indexOf("fit") >= 0)
                compare(content.scroll_x, 0)
            fuzzyCompare(content.zoom_ratio, row.zoom * 120 / 600, 1e-3)
        }

        function test_clamps_data() {
            return [
                { tag: "centre near the start", t: 1, scroll: 0 },
                { tag: "centre near the end", t: 119, scroll: 1800 },
                { tag: "centre in the middle", t: 60, scroll: 900 },
                { tag: "NaN takes the end", t: NaN, scroll: 1800 },
            ]
        }

        function test_clamps(row) {
            open_track(120)
            content.zoom = 20   // 2400 px of content, 1800 px of scroll
            content.center_on_time(row.t)
            compare(content.scroll_x, row.scroll)
            compare(named("view_changed").length, 1)
            // An unchanged value still tells the program.
            content.set_scroll(content.scroll_x)
            compare(named("view_changed").length, 2)
        }

        function test_width_reactions_data() {
            return [
                { tag: "zoomed out re-fits", zoom_in: false, width: 1224, zoom: 10, scroll: 0 },
                { tag: "zoomed in keeps the zoom", zoom_in: true, width: 1224, zoom: 20, scroll: 1200 },
                { tag: "shrinking keeps zoom and offset", zoom_in: true, width: 324, zoom: 20, scroll: 1500 },
            ]
        }

        function test_width_reactions(row) {
            open_track(120)
            if (row.zoom_in) {
                content.zoom_at(300, 4)   // 20 px/s
                content.set_scroll(1500)
            }
            content.width = row.width
            fuzzyCompare(content.zoom, row.zoom, 1e-3)
            fuzzyCompare(content.scroll_x, row.scroll, 1e-3)
        }

        function test_fit_waits_for_a_width() {
            content.width = 0
            open_track(100)
            verify(content.fit_pending)
            content.width = 524
            verify(!content.fit_pending)
            fuzzyCompare(content.zoom, 5, 1e-4)
        }

        // 28.106's example: zoom 20, pointer 300 px in, scroll 100, a delta of 120.
        function test_wheel_zoom_keeps_the_time_under_the_pointer() {
            open_track(1000)
            content.zoom = 20
            content.set_scroll(100)
            const area = findChild(content, "detail_area")
            mouseWheel(area, 300, 50, 0, 120)
            fuzzyCompare(content.zoom, 24.2, 1e-4)
            fuzzyCompare(content.scroll_x, 184, 1e-3)
            // A larger horizontal delta scrolls instead.
            mouseWheel(area, 300, 50, -120, 10)
            fuzzyCompare(content.scroll_x, 304, 1e-3)
            fuzzyCompare(content.zoom, 24.2, 1e-4)
        }

        function test_ticks_data() {
            return [
                { tag: "zoom 20: 5 s", zoom: 20, scroll: 0, interval: 5, first: 0, labels: ["0:00", "0:05"] },
                { tag: "zoom 70: 1 s", zoom: 70, scroll: 0, interval: 1, first: 0, labels: ["0:00", "0:01"] },
                { tag: "zoom 0.2: 600 s", zoom: 0.2, scroll: 0, interval: 600, first: 0, labels: ["0:00", "10:00"] },
                { tag: "scrolled", zoom: 20, scroll: 1500, interval: 5, first: 15, labels: ["1:15", "1:20"] },
            ]
        }

        function test_ticks(row) {
            open_track(4000)
            content.zoom = row.zoom
            content.set_scroll(row.scroll)
            compare(content.tick_range.interval, row.interval)
            compare(content.tick_range.first, row.first)
            verify(content.tick_range.count <= 200)
            const ruler = findChild(content, "ruler")
            const labels = []
            for (let i = 0; i < ruler.children.length; ++i) {
                const tick = ruler.children[i]
                if (tick.children.length === 1 && tick.children[0].text !== undefined)
                    labels.push(tick.children[0].text)
            }
            compare(labels.slice(0, 2), row.labels)
        }

        function test_tick_labels() {
            compare(M.tick_label(0), "0:00")
            compare(M.tick_label(75), "1:15")
            compare(M.tick_label(3600), "60:00")
            compare(M.tick_label(NaN), "0:00")
            compare(M.ticks(0, 500, 1e6, 4000).count, 200)
            compare(M.ticks(0, 20, 600, 0).count, 1)   // one second of ticks without a track
        }

        function put_markers(list) {
            markers.set_rows(list)
            wait(0)
        }

        function test_label_rows_data() {
            return [
                { tag: "apart", labels: [{ id: 1, x: 0, w: 50 }, { id: 2, x: 60, w: 50 }], rows: 3,
                  want: { 1: { row: 0, shown: true }, 2: { row: 0, shown: true } } },
                { tag: "close: the next row", labels: [{ id: 1, x: 0, w: 50 }, { id: 2, x: 20, w: 50 }], rows: 3,
                  want: { 1: { row: 0, shown: true }, 2: { row: 1, shown: true } } },
                { tag: "no row left: not shown", labels: [{ id: 1, x: 0, w: 50 }, { id: 2, x: 5, w: 50 },
                  { id: 3, x: 10, w: 50 }], rows: 2,
                  want: { 1: { row: 0, shown: true }, 2: { row: 1, shown: true }, 3: { row: 0, shown: false } } },
                { tag: "taken left to right", labels: [{ id: 2, x: 56, w: 50 }, { id: 1, x: 0, w: 50 }], rows: 1,
                  want: { 1: { row: 0, shown: true }, 2: { row: 0, shown: true } } },
            ]
        }

        function test_label_rows(row) {
            compare(M.place_labels(row.labels, row.rows, 4), row.want)
        }

        // Cues 12 s apart on a 40-minute track: every label shown lies clear of every other.
        function test_close_labels_never_overlap() {
            open_track(2400)
            content.zoom = 0.5
            const list = []
            const names = ["Intro", "Outro build", "Drop all in", "confetti with the lights", "Break", "Vocal"]
            for (let i = 0; i < 30; ++i)
                list.push({ label: names[i % names.length], id: i + 1, time: 12 * i, beat_sync: false })
            put_markers(list)
            tryVerify(() => Object.keys(content.label_places).length === 30)
            const boxes = []
            for (let i = 0; i < 30; ++i) {
                const m = marker(i)
                if (!m.label_shown)
                    continue
                const y = m.label_place ? m.label_place.row : 0
                boxes.push({ x0: m.x + m.label_x, x1: m.x + m.label_x + m.label_width, row: y })
            }
            verify(boxes.length >= 3, "a few labels shown")
            for (let a = 0; a < boxes.length; ++a)
                for (let b = a + 1; b < boxes.length; ++b)
                    verify(boxes[a].row !== boxes[b].row || boxes[a].x1 <= boxes[b].x0 || boxes[b].x1 <= boxes[a].x0,
                           "labels " + a + " and " + b + " overlap")
        }

        // A right press adds a cue only when it is released over the waveform.
        function test_right_click_adds_on_the_release_inside() {
            open_track(1000)
            content.zoom = 10
            const area = findChild(content, "detail_area")
            mousePress(area, 250, 50, Qt.RightButton)
            compare(named("add_cue").length, 0)
            mouseMove(area, 250, -200, -1, Qt.RightButton)
            mouseRelease(area, 250, -200, Qt.RightButton)
            compare(named("add_cue").length, 0)
            mousePress(area, 250, 50, Qt.RightButton)
            mouseRelease(area, 260, 50, Qt.RightButton)
            compare(named("add_cue").length, 1)
            fuzzyCompare(named("add_cue")[0][1], 26, 1e-4)
        }

        function test_marker_press_only_selects() {
            open_track(120)
            content.zoom = 10
            put_markers([{ label: "A", id: 7, time: 20, beat_sync: false }])
            const m = marker(0)
            compare(m.x, 200 - 7)
            mousePress(m, 7, 50)
            compare(content.selected_cue_id, 7)
            mouseRelease(m, 7, 50)
            compare(named("move_cue").length, 0)
            compare(snapper.asked.length, 0)
            compare(markers.get(0).time, 20)
        }

        function test_marker_drag_snaps_and_commits_at_release_data() {
            return [
                { tag: "synced", beat_sync: true, dx: 23, time: 22 },
                { tag: "free", beat_sync: false, dx: 23, time: 22.3 },
                { tag: "before the start", beat_sync: false, dx: -400, time: 0 },
            ]
        }

        // Pointer positions are the detail view's: the marker moves under the pointer.
        function test_marker_drag_snaps_and_commits_at_release(row) {
            open_track(120)
            content.zoom = 10
            put_markers([{ label: "A", id: 7, time: 20, beat_sync: row.beat_sync }])
            const d = detail()
            mousePress(d, 200, 50)
            mouseMove(d, 200 + row.dx / 2, 50)
            mouseMove(d, 200 + row.dx, 50)
            verify(snapper.asked.length > 0)
            compare(snapper.asked[0][1], row.beat_sync)
            mouseRelease(d, 200 + row.dx, 50)
            compare(content.dragged_marker, -1)
            const moves = named("move_cue")
            compare(moves.length, 1)
            compare(moves[0][1], 7)
            fuzzyCompare(moves[0][2], row.time, 1e-3)
        }

        function test_cancelled_drag_restores_the_row() {
            open_track(120)
            content.zoom = 10
            put_markers([{ label: "A", id: 7, time: 20, beat_sync: false }])
            const d = detail()
            mousePress(d, 200, 50)
            mouseMove(d, 240, 50)
            verify(markers.get(0).time > 20)
            marker(0).canceled()
            compare(markers.get(0).time, 20)
            compare(content.dragged_marker, -1)
            compare(named("move_cue").length, 0)
            mouseRelease(d, 240, 50)
        }

        // A cue past the track's end (typed, or recorded from a deck) widens what can be scrolled
        // and zoomed out to; the zoom and scroll a person chose stay, and a range that narrows
        // again only pulls them back inside.
        // A track of thousands of cues: the detail view makes items for those near it only, and
        // keeps the dragged one wherever the drag takes it.
        function test_a_long_list_makes_markers_near_the_view_only() {
            open_track(5000)
            const many = []
            for (let i = 0; i < 10000; ++i)
                many.push({ label: "Cue " + i, id: i, time: i * 0.5, beat_sync: false })
            put_markers(many)
            const detail_markers = findChild(content, "detail_markers")
            content.zoom = 20
            content.set_scroll(20 * 1000)   // 1000 s at the left edge, 20 px a second
            compare(content.scroll_x, 20000)
            verify(detail_markers.count > 0 && detail_markers.count < 200, detail_markers.count + " markers")
            // Every cue of the 30 s in view has its item, drawn.
            const drawn = new Set()
            for (let i = 0; i < detail_markers.count; ++i)
                if (marker(i).visible)
                    drawn.add(marker(i).cue_id)
            for (let id = 2000; id <= 2060; ++id)
                verify(drawn.has(id), "cue " + id + " not drawn")
            // The overview strip: 10,000 ticks on 600 pixels, of each pixel's the top two.
            const ticks = findChild(content, "overview_ticks")
            verify(ticks.count > 500 && ticks.count <= 1200, ticks.count + " ticks")
            compare(ticks.itemAt(ticks.count - 1).x, M.overview_x(4999.5, content.span, content.view_width))
            content.dragged_marker = 5
            verify(detail_markers.count < 200)
            verify([...Array(detail_markers.count).keys()].some(i => marker(i).cue_id === 5), "the dragged cue keeps its item")
            content.dragged_marker = -1
        }

        function test_cue_past_the_end_widens_the_range() {
            open_track(120)
            content.zoom_at(300, 4)   // 20 px/s
            content.set_scroll(1000)
            put_markers([{ label: "A", id: 1, time: 60, beat_sync: false },
                         { label: "B", id: 2, time: 150, beat_sync: false }])
            compare(content.zoom, 20)
            compare(content.scroll_x, 1000)
            content.set_scroll(1e9)
            compare(content.scroll_x, 150 * 20 - 600)
            compare(marker(1).x, 600 - 7)
            verify(marker(1).visible)
            mouseClick(findChild(content, "fit"))
            fuzzyCompare(content.zoom, 4, 1e-4)
            compare(findChild(content, "overview_image").width, 480)

            markers.set_rows([{ label: "A", id: 1, time: 60, beat_sync: false }])
            fuzzyCompare(content.zoom, 5, 1e-4)
            compare(content.scroll_x, 0)
            compare(findChild(content, "overview_image").width, 600)
        }

        // The last cue, past the end, dragged back: the range keeps its width until the release,
        // so the marker stays under the pointer (pressed 2 px left of its line, at the view's edge).
        function test_drag_of_a_cue_past_the_end_stays_under_the_pointer() {
            open_track(120)
            content.zoom = 20
            put_markers([{ label: "B", id: 2, time: 150, beat_sync: false }])
            content.set_scroll(2400)
            const d = detail()
            mousePress(d, 598, 50)
            mouseMove(d, 560, 50)
            mouseMove(d, 498, 50)
            compare(content.scroll_x, 2400)
            compare(marker(0).x + 7, 500)
            fuzzyCompare(markers.get(0).time, 145, 1e-3)
            mouseRelease(d, 498, 50)
            fuzzyCompare(named("move_cue")[0][2], 145, 1e-3)
            // Released, the range ends at the cue.
            fuzzyCompare(content.scroll_x, 145 * 20 - 600, 0.05)
        }

        function test_edge_auto_scroll() {
            open_track(1000)
            content.zoom = 10
            put_markers([{ label: "A", id: 7, time: 50, beat_sync: false }])
            const d = detail()
            mousePress(d, 500, 50)
            mouseMove(d, 540, 50)
            mouseMove(d, 595, 50)   // 5 px from the right edge
            verify(content.auto_scroll_active)
            tryVerify(() => content.scroll_x > 30, 2000)
            // The marker stays under the pointer while the content moves.
            fuzzyCompare(markers.get(0).time, (content.drag_x + content.scroll_x) / content.zoom, 0.2)
            mouseRelease(d, 595, 50)
            verify(!content.auto_scroll_active)
            compare(named("move_cue").length, 1)
        }

        function test_detail_pointer() {
            open_track(1000)
            content.zoom = 10
            content.set_scroll(100)
            content.selected_cue_id = 3
            const area = findChild(content, "detail_area")
            mouseClick(area, 250, 50, Qt.RightButton)
            compare(named("add_cue").length, 1)
            fuzzyCompare(named("add_cue")[0][1], 35, 1e-4)
            compare(content.selected_cue_id, 3)
            // Pan: the content follows the pointer; the click that ends it deselects.
            mouseDrag(area, 300, 50, -80, 0)
            fuzzyCompare(content.scroll_x, 180, 1e-3)
            compare(content.selected_cue_id, -1)
        }

        function test_overview_scrub() {
            open_track(1000)
            content.zoom = 10
            const strip = findChild(content, "overview_area")
            mousePress(strip, 300, 10)
            fuzzyCompare(content.center_time, 500, 1e-3)
            mouseMove(strip, 60, 10)
            fuzzyCompare(content.center_time, 100, 1e-3)
            mouseRelease(strip, 60, 10)
        }

        function test_chooser_by_deck_count_data() {
            return [{ tag: "2", decks: 2, options: 5 }, { tag: "4", decks: 4, options: 5 },
                    { tag: "6", decks: 6, options: 7 }]
        }

        function test_chooser_by_deck_count(row) {
            bridge_stub.deck_count = row.decks
            const chooser = findChild(content, "deck_chooser")
            compare(chooser.options.length, row.options)
            compare(chooser.min_option_width, 30)
            chooser.choose(0)
            compare(content.linked_deck, 0)
            compare(named("link_deck"), [["link_deck", 0]])
            chooser.choose(2)
            compare(content.linked_deck, 2)
        }

        function test_playhead_visibility_data() {
            return [
                { tag: "linked, in the track", deck: 1, t: 10, shown: true },
                { tag: "not linked", deck: 0, t: 10, shown: false },
                { tag: "no position", deck: 1, t: -1, shown: false },
                { tag: "past the end", deck: 1, t: 130, shown: false },
            ]
        }

        function test_playhead_visibility(row) {
            open_track(120)
            content.linked_deck = row.deck
            content.playhead_time = row.t
            compare(content.playhead_visible, row.shown)
            compare(findChild(content, "detail_playhead").visible, row.shown)
        }

        // Times 30 ms apart, as the refresh tick sets them: the line passes through the times
        // between on the frames in between and stands at the last; a jump is drawn at once.
        function test_playhead_glides_between_ticks() {
            open_track(120)
            content.linked_deck = 1
            const line = findChild(content, "detail_playhead")
            content.playhead_time = 10
            compare(content.shown_playhead, 10)
            let seen = []
            const watch = () => seen.push(content.shown_playhead)
            content.shown_playheadChanged.connect(watch)
            for (let i = 1; i <= 5; ++i) {
                wait(30)
                content.playhead_time = 10 + i * 0.03
            }
            tryCompare(content, "shown_playhead", 10.15)
            content.shown_playheadChanged.disconnect(watch)
            compare(line.x, Math.max(0, content.time_to_view_x(10.15) - 1))
            verify(seen.some((t) => t > 10 && t < 10.15 && Math.abs(Math.round(t / 0.03) * 0.03 - t) > 0.001),
                   "drawn between the ticks' times: " + seen)
            verify(!findChild(content, "playhead_glide").running)
            content.playhead_time = 60
            compare(content.shown_playhead, 60)
            content.playhead_time = -1
            compare(content.shown_playhead, -1)
        }

        function test_overview_geometry() {
            compare(M.overview_x(0.5, 0, 600), 300)
            compare(M.overview_playhead_x(-3, 120, 600), 0)
            compare(M.overview_playhead_x(500, 120, 600), 598)
            compare(M.overview_playhead_x(NaN, 120, 600), 598)
        }

        function test_escape_asks_to_close() {
            findChild(content, "key_scope").forceActiveFocus()
            keyClick(Qt.Key_Escape)
            compare(named("close_requested").length, 1)
        }
    }
}
