import QtQuick
import QtTest
import Nembra.Ui
import Nembra.Controller

Item {
    id: top
    width: 400
    height: 400

    AppBridge { id: shared_bridge }

    Component {
        id: window_component
        CueWindow { bridge: shared_bridge }
    }
    Component {
        id: content_component
        CueWindowContent { bridge: shared_bridge; width: 400; height: 400 }
    }
    SignalSpy { id: drag_spy; signalName: "drag_window" }
    SignalSpy { id: close_spy; signalName: "close_window" }
    SignalSpy { id: resize_spy; signalName: "resize_drag" }

    TestCase {
        name: "CueWindow"
        when: windowShown

        function make(props) {
            // A fresh bridge state for each display: the values a test writes are its own.
            shared_bridge.cue_text = ""
            shared_bridge.cue_number = 0
            shared_bridge.cue_flag = false
            const c = createTemporaryObject(content_component, top, props || {})
            verify(c)
            return c
        }

        // Before anything is published there is no cue: blank, not a flashing "1 Secs".
        function test_starts_blank() {
            const c = make()
            compare(c.display_state, 2)
            compare(c.label_opacity, 0)
            compare(c.countdown_opacity, 0)
            shared_bridge.cue_text = "Intro"
            compare(c.display_state, 3)
            compare(c.label_opacity, 1)
            compare(c.countdown_text, "1 Secs")
        }

        function test_countdown_data() {
            return [
                { tag: "3 beats", countdown: 3, beats: true, text: "4 Beats", state: 0 },
                { tag: "2 beats", countdown: 2, beats: true, text: "3 Beats", state: 0 },
                { tag: "1 beat", countdown: 1, beats: true, text: "2 Beats", state: 3 },
                { tag: "0 secs", countdown: 0, beats: false, text: "1 Secs", state: 3 },
                { tag: "-1 secs", countdown: -1, beats: false, text: "0 Secs", state: 3 },
            ]
        }
        function test_countdown(row) {
            const c = make()
            shared_bridge.cue_text = "Drop"
            shared_bridge.cue_flag = row.beats
            shared_bridge.cue_number = row.countdown
            compare(c.countdown_text, row.text)
            compare(c.display_state, row.state)
            compare(c.countdown_opacity, 1)
            if (row.state === 0)
                compare(c.countdown_colour, "#ff3264")
        }

        // Only the deck's "no cue ahead" (no label, countdown -1) blanks the panel; a cue without a
        // label, as every recorded cue is, shows its countdown like any other.
        function test_no_cue_ahead_and_unlabelled_cues_data() {
            return [
                { tag: "no cue ahead", label: "", countdown: -1, state: 2, shown: 0 },
                { tag: "unlabelled, 5 s", label: "", countdown: 5, state: 0, shown: 1, text: "6 Secs" },
                { tag: "unlabelled, last second", label: "", countdown: 0, state: 3, shown: 1, text: "1 Secs" },
                { tag: "labelled, past", label: "Drop", countdown: -1, state: 3, shown: 1, text: "0 Secs" },
            ]
        }
        function test_no_cue_ahead_and_unlabelled_cues(row) {
            const c = make()
            shared_bridge.cue_text = "Intro"
            shared_bridge.cue_number = 7
            compare(c.display_state, 0)
            shared_bridge.cue_text = row.label
            shared_bridge.cue_number = row.countdown
            compare(c.display_state, row.state)
            compare(c.countdown_opacity, row.shown)
            compare(c.label_opacity, row.shown)
            if (row.text)
                compare(c.countdown_text, row.text)
        }

        function test_a_fired_cue_shows_white_fades_then_blanks() {
            const c = make({ fade_delay: 60, fade_duration: 120 })
            shared_bridge.cue_text = "Next"
            shared_bridge.cue_number = 5
            shared_bridge.cue_message = "Intro"
            compare(c.display_state, 1)
            compare(c.label_text, "Intro")
            compare(c.label_colour, "#ffffff")
            compare(c.countdown_opacity, 0)
            compare(c.label_opacity, 1)
            wait(30)
            compare(c.label_opacity, 1)  // the fade waits its delay
            tryVerify(() => c.label_opacity < 1 && c.label_opacity > 0, 200)
            tryCompare(c, "display_state", 2, 500)
            compare(c.label_opacity, 0)
            // The same values written again leave it blank.
            shared_bridge.cue_text = "Next"
            shared_bridge.cue_number = 5
            compare(c.display_state, 2)
            shared_bridge.cue_number = 4
            compare(c.display_state, 0)
            compare(c.label_opacity, 1)
            compare(c.label_text, "Next")
        }

        // A second fired cue restarts the timer, not the fade; a change meanwhile does not end it.
        function test_a_second_fired_cue_restarts_the_timer_not_the_fade() {
            const c = make({ fade_delay: 50, fade_duration: 150 })
            shared_bridge.cue_text = "Next"
            shared_bridge.cue_number = 5
            shared_bridge.cue_message = "One"
            wait(150)
            const faded = c.label_opacity
            verify(faded < 1)
            shared_bridge.cue_message = "One"  // the same text counts again
            compare(c.label_text, "One")
            verify(c.label_opacity <= faded)
            shared_bridge.cue_number = 3
            wait(100)  // past the first timer's end
            compare(c.display_state, 1)
            compare(c.label_opacity, 0)  // the first fade ran on to its end
            tryCompare(c, "display_state", 0, 400)
            compare(c.label_opacity, 1)
        }

        function test_text_sizes_data() {
            return [
                { tag: "400 x 400", w: 400, h: 400, label: 70, count: 100, inset: 16 },
                { tag: "120 x 80", w: 120, h: 80, label: 14, count: 20, inset: 3.2 },
                { tag: "800 x 200", w: 800, h: 200, label: 35, count: 50, inset: 8 },
            ]
        }
        function test_text_sizes(row) {
            const c = make({ width: row.w, height: row.h })
            fuzzyCompare(c.label_font_size, row.label, 0.01)
            fuzzyCompare(c.countdown_font_size, row.count, 0.01)
            fuzzyCompare(c.inset, row.inset, 0.001)
            fuzzyCompare(c.height * 2 / 3, row.h * 2 / 3, 0.01)
        }

        // Every text stays whole inside its row: it wraps between words, never in one, nothing is
        // elided, and what would still overflow is set smaller. "15 Secs" does not fit one line at
        // 400 x 400 at full size.
        function test_texts_stay_whole_data() {
            const long_label = "Lights down and smoke on the second chorus, then strobes"
            return [
                { tag: "15 Secs at 400 x 400", w: 400, h: 400, label: "Drop", countdown: 14, beats: false },
                { tag: "12 Beats at 400 x 400", w: 400, h: 400, label: "Drop", countdown: 11, beats: true },
                { tag: "1000 Beats at 400 x 400", w: 400, h: 400, label: "Drop", countdown: 999, beats: true },
                { tag: "long label at 400 x 400", w: 400, h: 400, label: long_label, countdown: 14, beats: false },
                { tag: "15 Secs at 120 x 80", w: 120, h: 80, label: "Drop", countdown: 14, beats: false },
                { tag: "long label at 120 x 80", w: 120, h: 80, label: long_label, countdown: 99, beats: true },
                { tag: "tall and narrow", w: 120, h: 400, label: long_label, countdown: 14, beats: true },
            ]
        }
        function test_texts_stay_whole(row) {
            const c = make({ width: row.w, height: row.h })
            shared_bridge.cue_text = row.label
            shared_bridge.cue_flag = row.beats
            shared_bridge.cue_number = row.countdown
            for (const name of ["label", "countdown"]) {
                const t = findChild(c, name)
                verify(!t.truncated, name + " truncated: " + t.text)
                verify(t.contentWidth <= t.width + 0.5, name + " " + t.contentWidth + " > " + t.width)
                verify(t.contentHeight <= t.height + 0.5, name + " " + t.contentHeight + " > " + t.height)
                // Broken between words only: no line holds part of a word.
                const words = t.text.split(" ").length
                verify(t.lineCount <= words, name + " in " + t.lineCount + " lines")
            }
            compare(findChild(c, "countdown").text, CueWindowMath.countdown_text(row.countdown, row.beats))
        }

        // The final count swings, at most three times a second.
        function test_the_final_count_flashes_slowly() {
            const c = make()
            shared_bridge.cue_text = "Drop"
            shared_bridge.cue_number = 1
            compare(c.display_state, 3)
            let changes = 0
            let last = String(c.countdown_colour)
            const start = Date.now()
            while (Date.now() - start < 1000) {
                wait(20)
                const now = String(c.countdown_colour)
                if (now !== last)
                    ++changes
                last = now
            }
            verify(changes >= 2 && changes <= 3, "changes " + changes)
            shared_bridge.cue_number = 6
            compare(c.countdown_colour, "#ff3264")
        }

        function test_pointer_gestures_data() {
            return [
                { tag: "left press in the middle moves", x: 200, y: 200, button: Qt.LeftButton, drag: 1, close: 0, resize: -1 },
                { tag: "right click hides", x: 200, y: 200, button: Qt.RightButton, drag: 0, close: 1, resize: -1 },
                { tag: "right press let go outside keeps it", x: 200, y: 200, button: Qt.RightButton, drag: 0, close: 0, resize: -1, release_x: 600 },
                { tag: "left press at the left edge resizes", x: 3, y: 200, button: Qt.LeftButton, drag: 0, close: 0, resize: 0 },
                { tag: "left press in the bottom-right corner", x: 390, y: 390, button: Qt.LeftButton, drag: 0, close: 0, resize: 7 },
                { tag: "middle click does nothing", x: 200, y: 200, button: Qt.MiddleButton, drag: 0, close: 0, resize: -1 },
            ]
        }
        function test_pointer_gestures(row) {
            const w = createTemporaryObject(window_component, top, { show_resize_handles: true })
            w.visible = true
            waitForRendering(w.contentItem)
            drag_spy.target = w
            close_spy.target = w
            resize_spy.target = w
            drag_spy.clear(); close_spy.clear(); resize_spy.clear()
            mousePress(w.contentItem, row.x, row.y, row.button)
            if (row.button === Qt.RightButton)
                compare(close_spy.count, 0)  // pressing alone does nothing
            const release_x = row.release_x === undefined ? row.x : row.release_x
            if (release_x !== row.x)
                mouseMove(w.contentItem, release_x, row.y)
            mouseRelease(w.contentItem, release_x, row.y, row.button)
            compare(drag_spy.count, row.drag)
            compare(close_spy.count, row.close)
            compare(resize_spy.count, row.resize < 0 ? 0 : 1)
            if (row.resize >= 0)
                compare(resize_spy.signalArguments[0][0], row.resize)
            compare(w.title, "Cue Window")
            w.visible = false
        }
    }
}
