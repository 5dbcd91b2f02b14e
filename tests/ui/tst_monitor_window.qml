import QtQuick
import QtQuick.Window
import QtTest
import Nembra.Ui
import Nembra.Controller

Item {
    id: top
    width: 1300
    height: 800

    AppBridge { id: shared_bridge; Component.onCompleted: init_deck_models() }

    Component {
        id: window_component
        MonitorWindow { bridge: shared_bridge; show_resize_handles: true }
    }
    Component {
        id: content_component
        MonitorContent { bridge: shared_bridge; width: 1264; height: 704 }
    }
    // A card in a window of a given scale, as the Monitor's root gives it.
    Component {
        id: scaled_card_component
        Window {
            property real ui_scale: 1
            property alias card: card
            width: 1000
            height: 400
            BigDisplayDeck { id: card; bridge: shared_bridge; deck_number: 2; show_progress_strip: true; width: 1000; height: 400 }
        }
    }
    Component {
        id: card_component
        BigDisplayDeck { bridge: shared_bridge; deck_number: 2; show_progress_strip: true; width: 1000; height: 400 }
    }
    Component {
        id: toolbar_component
        MonitorToolbar { width: 281; height: 35 }
    }
    SignalSpy { id: spy }
    SignalSpy { id: spy2 }

    TestCase {
        name: "MonitorWindow"
        when: windowShown

        function init() {
            shared_bridge.deck_count = 4
            shared_bridge.two_deck_mode = false
            shared_bridge.live_deck = 0
            for (let row = 0; row < 6; ++row) {
                const d = shared_bridge.deck(row)
                d.title = ""
                d.artist = ""
                d.bpm = 0
                d.progress = 0
                d.fader_level = 0
                d.timecode = "00:00:00:00"
                d.waveform_size = Qt.size(0, 0)
            }
        }

        function watch(s, target, name) {
            s.target = null
            s.signalName = name
            s.target = target
            s.clear()
        }

        function item(parent, name) {
            const found = findChild(parent, name)
            verify(found !== null, name)
            return found
        }

        function test_scale_data() {
            return [
                { tag: "1280 x 720, 4 decks", w: 1280, h: 720, n: 4, s: 1.0 },
                { tag: "1920 x 1080, 4 decks", w: 1920, h: 1080, n: 4, s: 1.5 },
                { tag: "1920 x 1080, 6 decks", w: 1920, h: 1080, n: 6, s: 1.0 },
                { tag: "1280 x 720, 6 decks", w: 1280, h: 720, n: 6, s: 720 / 1080 },
                { tag: "1280 x 720, 2 decks count as 4", w: 1280, h: 720, n: 2, s: 1.0 },
                { tag: "3840 x 2160 clamped", w: 3840, h: 2160, n: 4, s: 2.5 },
                { tag: "0 wide", w: 0, h: 720, n: 4, s: 0.6 },
                { tag: "width not a number", w: NaN, h: 1080, n: 4, s: 1.5 },
                { tag: "neither a number", w: NaN, h: NaN, n: 4, s: 2.5 },
            ]
        }
        function test_scale(row) {
            fuzzyCompare(MonitorMath.monitor_ui_scale(row.w, row.h, row.n), row.s, 1e-6)
        }

        function test_deck_count_change_rescales_without_a_resize() {
            const win = createTemporaryObject(window_component, top, { width: 1920, height: 1080 })
            fuzzyCompare(win.ui_scale, 1.5, 1e-6)
            shared_bridge.deck_count = 6
            fuzzyCompare(win.ui_scale, 1.0, 1e-6)
            compare(WidgetMath.window_scale(win), win.ui_scale)
        }

        function test_cards_data() {
            return [
                { tag: "0 decks", count: 0, two: false, cards: 0 },
                { tag: "2 decks", count: 4, two: true, cards: 2 },
                { tag: "4 decks", count: 4, two: false, cards: 4 },
                { tag: "6 decks", count: 6, two: false, cards: 6 },
                { tag: "negative", count: -3, two: false, cards: 0 },
            ]
        }
        function test_cards(row) {
            shared_bridge.deck_count = row.count
            shared_bridge.two_deck_mode = row.two
            const c = createTemporaryObject(content_component, top)
            const cards = item(c, "cards")
            compare(cards.count, row.cards)
            const h = (704 - 35) / Math.max(1, row.cards)
            for (let i = 0; i < row.cards; ++i) {
                const card = cards.itemAt(i)
                compare(card.deck_number, i + 1)
                compare(card.width, 1264)
                fuzzyCompare(card.y, 35 + i * h, 1e-6)
                fuzzyCompare(card.height, h, 1e-6)
            }
            verify(item(c, "toolbar").visible)
        }

        function test_a_deck_count_change_rebuilds_every_card_and_each_reports_its_size() {
            shared_bridge.deck_count = 6
            const c = createTemporaryObject(content_component, top)
            const cards = item(c, "cards")
            const first = cards.itemAt(0)
            shared_bridge.deck_count = 4
            compare(cards.count, 4)
            verify(cards.itemAt(0) !== first)
            for (let i = 0; i < 4; ++i) {
                const box = cards.itemAt(i).values.waveform_box
                verify(box.width > 0 && box.height > 0)
                compare(shared_bridge.deck(i).waveform_size, box)
            }
        }

        function test_card_geometry_data() {
            return [
                { tag: "scale 1", s: 1, beat: 120, bpm_font: 24, title_font: 18, setlist_font: 20, timecode_font: 25, left: 20, row: 267 },
                { tag: "scale 2", s: 2, beat: 240, bpm_font: 48, title_font: 36, setlist_font: 40, timecode_font: 50, left: 40, row: 237 },
            ]
        }
        function test_card_geometry(row) {
            const win = createTemporaryObject(scaled_card_component, top, { ui_scale: row.s })
            win.visible = true
            waitForRendering(win.contentItem)
            const card = win.card
            const frame = item(card, "waveform_frame")
            const panel = item(card, "info_panel")
            compare(frame.parent.x, 5)
            compare(frame.parent.y, 20)
            compare(frame.parent.width, 990)
            compare(frame.parent.height, 360)
            compare(frame.width, 693)
            compare(frame.height, 360)
            compare(panel.x, 693)
            fuzzyCompare(panel.width, 297, 1e-6)
            compare(card.waveform_width, 693)
            compare(card.waveform_height, 360)
            for (const name of ["beat_row", "title_block", "setlist_time", "progress_strip"]) {
                const r = item(card, name)
                compare(r.mapToItem(panel, 0, 0).x, row.left, name)
                fuzzyCompare(r.width, row.row, 1e-6)  // less the insets, which grow with the scale
            }
            compare(item(card, "beat_indicator").width, row.beat)
            compare(item(card, "bpm").font.pixelSize, row.bpm_font)
            compare(item(card, "title").font.pixelSize, row.title_font)
            compare(item(card, "artist").font.pixelSize, row.title_font)
            compare(item(card, "setlist_time").font.pixelSize, row.setlist_font)
            verify(item(card, "timecode").font.pixelSize <= row.timecode_font)
            compare(item(card, "progress_strip").height, 22 * row.s)
        }

        // 25 px at scale 1 where the panel has room, smaller where it has not.
        function test_timecode_size_data() {
            return [
                { tag: "1600 wide", width: 1600, full: true },
                { tag: "1000 wide", width: 1000, full: false },
            ]
        }
        function test_timecode_size(row) {
            shared_bridge.deck(1).bpm = 128
            const card = createTemporaryObject(card_component, top, { width: row.width })
            const tc = item(card, "timecode")
            const bpm = item(card, "bpm")
            if (row.full)
                compare(tc.font.pixelSize, 25)
            else
                verify(tc.font.pixelSize < 25)
            verify(bpm.x + bpm.width <= tc.x, bpm.x + " + " + bpm.width + " > " + tc.x)
            verify(tc.x + tc.contentWidth <= item(card, "beat_row").width + 0.5)
        }

        // Long titles and artists on every card of the window at its smallest and at 2560 x 1440:
        // every text whole and inside its card, none over another, and the tempo, the timecode and
        // the card's edge kept apart.
        function test_cards_keep_their_texts_whole_data() {
            return [
                { tag: "1280 x 720", w: 1280, h: 720, decks: 4 },
                { tag: "1280 x 720, 6 decks", w: 1280, h: 720, decks: 6 },
                { tag: "2560 x 1440", w: 2560, h: 1440, decks: 4 },
            ]
        }
        function test_cards_keep_their_texts_whole(row) {
            shared_bridge.deck_count = row.decks
            const titles = ["Night Drive Through The Neon Rain (Extended Club Mix)", "Blue Hour",
                            "Late Train to the Harbour Lights (Original Mix)", "Harbour Lights", "Kirikou", "Lagos"]
            for (let i = 0; i < 6; ++i) {
                const d = shared_bridge.deck(i)
                d.title = titles[i]
                d.artist = i % 2 === 0 ? "Kiri Valentine and The Midnight Orchestra feat. Someone" : "Someone"
                d.bpm = 128.5
                d.timecode = "01:23:45:12"
                d.setlist_time = "00:12:00:00"
            }
            const win = createTemporaryObject(window_component, top, { width: row.w, height: row.h })
            win.visible = true
            waitForRendering(win.contentItem)
            const cards = item(win.contentItem, "cards")
            compare(cards.count, row.decks)
            const s = win.ui_scale
            const box = (it) => { const p = it.mapToItem(null, 0, 0); return { x: p.x, y: p.y, r: p.x + it.width, b: p.y + it.height } }
            const inside = (a, b) => a.x >= b.x - 0.5 && a.y >= b.y - 0.5 && a.r <= b.r + 0.5 && a.b <= b.b + 0.5
            const apart = (a, b) => a.r <= b.x + 0.5 || b.r <= a.x + 0.5 || a.b <= b.y + 0.5 || b.b <= a.y + 0.5
            for (let i = 0; i < row.decks; ++i) {
                const card = cards.itemAt(i)
                const panel = box(item(card, "info_panel"))
                const texts = ["bpm", "timecode", "title", "artist", "setlist_time"].map((n) => item(card, n))
                for (const t of texts) {
                    const at = box(t)
                    verify(!t.truncated, t.objectName + " cut: " + t.text)
                    verify(t.contentWidth <= t.width + 0.5 && t.contentHeight <= t.height + 0.5, t.objectName + " overflows")
                    verify(inside(at, panel), t.objectName + " of card " + (i + 1) + " leaves the panel: " + JSON.stringify(at))
                    for (const u of texts)
                        if (u !== t)
                            verify(apart(at, box(u)), t.objectName + " over " + u.objectName + " on card " + (i + 1))
                }
                verify(inside(box(item(card, "artist")), box(item(card, "title_block"))), "the artist leaves its block")
                const bpm = box(texts[0]), tc = box(texts[1])
                verify(tc.x - bpm.r >= 5 * s, "tempo and timecode " + (tc.x - bpm.r) + " apart")
                verify(panel.r - tc.r >= 10 * s - 0.5, "timecode " + (panel.r - tc.r) + " from the edge")
            }
        }

        function test_border_alpha_data() {
            return [
                { tag: "fader 0", level: 0, alpha: 0 },
                { tag: "fader 0.5", level: 0.5, alpha: 127 },
                { tag: "fader 1", level: 1, alpha: 255 },
                { tag: "fader above 1", level: 3, alpha: 255 },
                { tag: "fader below 0", level: -1, alpha: 0 },
            ]
        }
        function test_border_alpha(row) {
            shared_bridge.deck(1).fader_level = row.level
            const card = createTemporaryObject(card_component, top)
            const border = item(card, "waveform_border").border.color
            compare(Math.round(border.a * 255), row.alpha)
            compare(Math.round(border.r * 255), 255)
            compare(Math.round(border.g * 255), 80)
        }

        // The grey shows around the content row at every card size, and the frame and panel stay
        // on top of it up to their edges.
        function test_card_margins_data() {
            return [
                { tag: "1000 x 400", w: 1000, h: 400 },
                { tag: "1280 x 120, a wide card", w: 1280, h: 120 },
                { tag: "600 x 60", w: 600, h: 60 },
            ]
        }
        function test_card_margins(row) {
            shared_bridge.live_deck = 2
            const card = createTemporaryObject(card_component, top, { width: row.w, height: row.h })
            waitForRendering(card)
            const shot = grabImage(card)
            const grey = "#1e1e1e"
            const r = card.boxes.row
            const at = (x, y) => String(shot.pixel(Math.floor(x), Math.floor(y)))
            for (let x = 0; x < row.w; x += 5) {
                compare(at(x, 0), grey, "top edge at " + x)
                compare(at(x, r.y - 1), grey, "top margin at " + x)
                compare(at(x, row.h - 1), grey, "bottom edge at " + x)
                compare(at(x, r.y + r.height + 1), grey, "bottom margin at " + x)
            }
            for (let y = 0; y < row.h; y += 3) {
                compare(at(0, y), grey, "left edge at " + y)
                compare(at(r.x - 1, y), grey, "left margin at " + y)
                compare(at(row.w - 1, y), grey, "right edge at " + y)
                compare(at(r.x + r.width + 1, y), grey, "right margin at " + y)
            }
            const panel = item(card, "info_panel")
            for (const y of [r.y + 1, r.y + r.height / 2, r.y + r.height - 2]) {
                compare(at(r.x + 2, y), "#000000", "frame's left edge at " + y)
                compare(at(r.x + panel.x + panel.width - 2, y), "#3c5f3c", "panel's right edge at " + y)
            }
        }

        // The downbeat's box fades with the bridge's refresh clock, so it draws no frames of its own.
        function test_beat_fade_follows_the_refresh_clock() {
            const d = shared_bridge.deck(1)
            d.beat = 1
            shared_bridge.tick_time = 1000
            const card = createTemporaryObject(card_component, top)
            const box = item(item(card, "beat_indicator"), "box1")
            d.beat = 2
            shared_bridge.tick_time = 1100
            fuzzyCompare(box.color.r * 255, 80, 2)
            fuzzyCompare(box.color.b * 255, 202.5, 2)
            shared_bridge.tick_time = 1250
            compare(String(box.color), "#969696")
            shared_bridge.tick_time = NaN
        }

        function test_nan_fader_and_progress_count_as_full() {
            compare(DeckPanelMath.border_alpha(MonitorMath.border_level(NaN)), 255)
            compare(MonitorMath.played_fraction(NaN), 1)
        }

        function test_live_colour_data() {
            return [
                { tag: "live deck", live: 2, colour: "#3c5f3c" },
                { tag: "another deck", live: 3, colour: "#323232" },
                { tag: "none live", live: 0, colour: "#323232" },
            ]
        }
        function test_live_colour(row) {
            shared_bridge.live_deck = row.live
            const card = createTemporaryObject(card_component, top)
            compare(String(item(card, "info_panel").color), row.colour)
        }

        function test_strip_darkening_data() {
            return [
                { tag: "not started", p: 0, share: 0 },
                { tag: "half", p: 0.5, share: 0.5 },
                { tag: "played", p: 1, share: 1 },
                { tag: "beyond", p: 1.5, share: 1 },
                { tag: "before", p: -0.2, share: 0 },
            ]
        }
        function test_strip_darkening(row) {
            shared_bridge.deck(1).progress = row.p
            const card = createTemporaryObject(card_component, top)
            const strip = item(card, "progress_strip")
            const shade = item(strip, "played_shade")
            fuzzyCompare(shade.width, strip.width * row.share, 1e-6)
        }

        function test_texts() {
            const d = shared_bridge.deck(1)
            d.title = "<b>Song</b>"
            d.artist = "Someone"
            d.bpm = 127.80000305175781
            d.timecode = "--:--:--:--"
            const card = createTemporaryObject(card_component, top)
            compare(item(card, "title").text, "Track: <b>Song</b>")
            compare(item(card, "title").textFormat, Text.PlainText)
            compare(item(card, "artist").text, "Artist: Someone")
            compare(item(card, "bpm").text, "127.80")
            compare(item(card, "timecode").text, "--:--:--:--")
            d.bpm = 0
            compare(item(card, "bpm").text, "0.00")
        }

        function test_size_reports() {
            const card = createTemporaryObject(card_component, top)
            compare(shared_bridge.deck(1).waveform_size, Qt.size(693, 360))
            card.width = 1200
            compare(shared_bridge.deck(1).waveform_size, Qt.size(832, 360))  // 0.7 x 1188, rounded
            const none = createTemporaryObject(card_component, top, { deck_number: 0 })
            for (let i = 0; i < 6; ++i)
                if (i !== 1)
                    compare(shared_bridge.deck(i).waveform_size, Qt.size(0, 0))
        }

        function test_toolbar_at_281() {
            const bar = createTemporaryObject(toolbar_component, top)
            watch(spy, bar, "waveform_zoom")
            const names = ["zoom_in", "zoom_out", "zoom_reset"]
            const xs = [181, 216, 251]
            const steps = [1, -1, 0]
            for (let i = 0; i < 3; ++i) {
                const b = item(bar, names[i])
                compare(b.mapToItem(bar, 0, 0).x, xs[i])
                compare(b.width, 30)
                mouseClick(b)
                compare(spy.count, i + 1)
                compare(spy.signalArguments[i][0], steps[i])
            }
            mouseClick(item(bar, "zoom_in"))
            compare(spy.signalArguments[3][0], 1)
        }

        function test_hint_after_500_ms_of_rest() {
            const bar = createTemporaryObject(toolbar_component, top)
            const hint = item(bar, "hint_area")
            mouseMove(bar, 100, 10)
            for (let i = 0; i < 4; ++i) {
                wait(200)
                mouseMove(bar, 110 + i * 10, 10)
            }
            verify(!hint.shown)  // kept moving for 800 ms
            tryVerify(() => hint.shown, 1000)
            compare(hint.tip.y, hint.mouseY + 8)
            mouseMove(top, 600, 600)
            tryVerify(() => !hint.shown, 500)
        }

        function test_menu_opens_at_the_last_right_press() {
            const c = createTemporaryObject(content_component, top)
            const area = item(c, "touch_area")
            mousePress(area, 600, 300, Qt.LeftButton)
            mouseRelease(area, 600, 300, Qt.LeftButton)
            compare(c.menu.menu, null)
            mousePress(area, 400, 200, Qt.RightButton)
            mouseRelease(area, 400, 200, Qt.RightButton)
            tryVerify(() => c.menu.menu !== null && c.menu.menu.opened)
            const first = c.menu.menu
            mousePress(area, 800, 500, Qt.RightButton)
            tryVerify(() => c.menu.menu !== null && c.menu.menu !== first && c.menu.menu.opened)
            compare(c.menu_x, 800)
            compare(c.menu_y, 500)
            // In a popup window of its own at that point of the screen, moved in to stay on it.
            const host = c.menu.menu_window
            const at = c.mapToGlobal(800, 500)
            const s = host.screen
            compare([host.width, host.height], [180, 134])
            compare(host.x, Math.max(s.virtualX, Math.min(at.x, s.virtualX + s.width - 180)))
            compare(host.y, Math.max(s.virtualY, Math.min(at.y, s.virtualY + s.height - 134)))
            compare(host.flags & Qt.BypassWindowManagerHint, Qt.BypassWindowManagerHint)
            compare([c.menu.menu.x, c.menu.menu.y, c.menu.menu.height], [0, 0, 134])
            tryVerify(() => !first.visible)
        }

        // The menu's window goes with the menu: on Escape, and when another window takes the
        // keyboard (a press anywhere else, the Monitor too), as a menu inside the window closes on
        // a press outside.
        function test_menu_window_closes_with_the_menu_data() {
            return [{ tag: "Escape", other: false }, { tag: "another window active", other: true }]
        }

        function test_menu_window_closes_with_the_menu(row) {
            const c = createTemporaryObject(content_component, top)
            mousePress(item(c, "touch_area"), 300, 200, Qt.RightButton)
            mouseRelease(item(c, "touch_area"), 300, 200, Qt.RightButton)
            tryVerify(() => c.menu.menu !== null && c.menu.menu.opened)
            const host = c.menu.menu_window
            tryVerify(() => host.active)
            if (row.other) {
                c.Window.window.requestActivate()
            } else {
                keyClick(Qt.Key_Escape)
            }
            tryVerify(() => c.menu.menu === null && c.menu.menu_window === null)
            verify(!c.floating)
        }

        function test_menu_rows_data() {
            return [
                { tag: "Close", index: 0, signal: "close_window" },
                { tag: "Floating", index: 1, signal: "" },
                { tag: "Static Waveforms", index: 2, signal: "static_waveforms_toggled" },
                { tag: "Fullscreen", index: 3, signal: "toggle_fullscreen" },
            ]
        }
        function test_menu_rows(row) {
            const c = createTemporaryObject(content_component, top)
            if (row.signal !== "") {
                watch(spy, c, row.signal)
            }
            mousePress(item(c, "touch_area"), 300, 200, Qt.RightButton)
            tryVerify(() => c.menu.menu !== null && c.menu.menu.opened)
            const entry = findChild(c.menu.menu.contentItem, "menu_entry_" + row.index)
            compare(entry.text, row.tag)
            mouseClick(entry)
            tryVerify(() => c.menu.menu === null)
            if (row.signal !== "")
                compare(spy.count, 1)
            else
                verify(c.floating)
        }

        function test_check_marks_follow_the_flags() {
            const c = createTemporaryObject(content_component, top, { static_waveforms: true })
            mousePress(item(c, "touch_area"), 300, 200, Qt.RightButton)
            tryVerify(() => c.menu.menu !== null && c.menu.menu.opened)
            const mark = (i) => findChild(findChild(c.menu.menu.contentItem, "menu_entry_" + i), "check_icon")
            compare(mark(0).visible, false)
            compare(mark(1).visible, false)
            compare(mark(2).visible, true)
            compare(mark(3).visible, false)
            c.fullscreen = true
            compare(mark(3).visible, true)
        }

        function test_escape_leaves_fullscreen_only() {
            const win = createTemporaryObject(window_component, top)
            win.visible = true
            win.requestActivate()
            tryVerify(() => win.active)
            watch(spy, win, "toggle_fullscreen")
            keyClick(Qt.Key_Escape)
            compare(spy.count, 0)
            win.is_fullscreen = true
            keyClick(Qt.Key_Escape)
            compare(spy.count, 1)
        }

        function test_drag_moves_and_double_click_maximises() {
            const c = createTemporaryObject(content_component, top)
            watch(spy, c, "move_window")
            const card = item(c, "card2")
            mousePress(card, 100, 50, Qt.LeftButton)
            mouseMove(card, 130, 40, -1, Qt.LeftButton)
            mouseRelease(card, 130, 40, Qt.LeftButton)
            verify(spy.count >= 1)
            const last = spy.signalArguments[spy.count - 1]
            compare(last[0], 30)
            compare(last[1], -10)
            watch(spy2, c, "toggle_maximized")
            mouseDoubleClickSequence(card, 100, 50)
            compare(spy2.count, 1)
            spy.clear()
            const bar = item(c, "toolbar")
            const button = item(bar, "zoom_in")
            mousePress(button, 5, 5, Qt.LeftButton)
            mouseMove(button, 25, 25, -1, Qt.LeftButton)
            mouseRelease(button, 25, 25, Qt.LeftButton)
            compare(spy.count, 0)  // a drag from a button moves nothing
        }

        function test_no_resize_zones_in_fullscreen() {
            const win = createTemporaryObject(window_component, top)
            const loaders = []
            for (let i = 0; i < win.contentItem.children.length; ++i)
                if (win.contentItem.children[i].sourceComponent !== undefined)
                    loaders.push(win.contentItem.children[i])
            compare(loaders.length, 2)
            verify(loaders[0].active)
            win.is_fullscreen = true
            verify(!loaders[0].active)
            // "Floating" keeps the window on top until it is chosen again.
            verify(!(win.flags & Qt.WindowStaysOnTopHint))
            win.content.floating = true
            verify(win.flags & Qt.WindowStaysOnTopHint)
            win.content.floating = false
            verify(!(win.flags & Qt.WindowStaysOnTopHint))
            const inset = item(win.contentItem, "content").mapToItem(win.contentItem, 0, 0)
            compare(inset.x, 8)
            compare(inset.y, 8)
        }
    }
}
