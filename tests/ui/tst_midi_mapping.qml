import QtQuick
import QtTest
import Nembra.Ui

Item {
    id: top
    width: 700
    height: 600

    QtObject {
        id: bridge
        property int deck_count: 4
        property var calls: []
        function start_midi_learn(action, deck) { calls.push(["start", action, deck]) }
        function stop_midi_learn() { calls.push(["stop"]) }
    }

    // What lies under the window's rows: it gets the wheel the rows have no use for.
    MouseArea {
        id: below
        property int wheels: 0
        anchors.fill: parent
        onWheel: (wheel) => ++wheels
    }

    MidiMappingContent {
        id: content
        width: 620
        height: 560
        bridge: bridge
    }

    SignalSpy { id: hidden; target: content; signalName: "hide_requested" }

    TestCase {
        name: "MidiMapping"
        when: windowShown

        function init() {
            bridge.deck_count = 4
            content.ui_scale = 1.0
            content.learn_action = 0
            content.learn_deck = -1
            content.forceActiveFocus()
            findChild(content, "key_scope").forceActiveFocus()
            bridge.calls = []
            hidden.clear()
            mouseMove(top, 690, 590)
        }

        function button(name) {
            const b = findChild(content, name)
            verify(b, name)
            return b
        }

        function deck_button(deck, action) {
            waitForItemPolished(findChild(content, "column"))
            return findChild(button("deck_row_" + deck), "deck_button_" + action)
        }

        function hint() { return findChild(content, "hint") }

        function test_clicks_data() {
            return [
                { tag: "Clear Rida Dodu, then again", clicks: [["clear_button"], ["clear_button"]],
                  calls: [["start", 1, 0], ["stop"]], state: [0, -1] },
                { tag: "Off while Clear listens", clicks: [["clear_button"], ["off_button"]],
                  calls: [["start", 1, 0], ["start", 4, 0]], state: [4, 0] },
                { tag: "deck 3 Add to Setlist", clicks: [[3, 3]], calls: [["start", 3, 3]], state: [3, 3] },
                { tag: "deck 2 Record Cue while deck 3 Select listens", clicks: [[3, 1], [2, 2]],
                  calls: [["start", 1, 3], ["start", 2, 2]], state: [2, 2] },
                { tag: "Timecode B deck 2 while Clear listens", clicks: [["clear_button"], ["timecode_b_button_2"]],
                  calls: [["start", 1, 0], ["start", 4, 2]], state: [4, 2] },
            ]
        }

        function test_clicks(row) {
            for (const c of row.clicks)
                mouseClick(c.length === 1 ? button(c[0]) : deck_button(c[0], c[1]))
            compare(bridge.calls, row.calls)
            compare([content.learn_action, content.learn_deck], row.state)
        }

        // Only the button of the learn in progress is amber; the hint follows the state.
        function test_colours_and_hint_by_state_data() {
            return [
                { tag: "idle", state: [0, -1], amber: "" },
                { tag: "clear", state: [1, 0], amber: "clear_button" },
                { tag: "deck 3 select", state: [1, 3], amber: "3/1" },
                { tag: "timecode b deck 3", state: [4, 3], amber: "timecode_b_button_3" },
                { tag: "off", state: [4, 0], amber: "off_button" },
                { tag: "a deck no row shows", state: [2, 9], amber: "" },
            ]
        }

        function test_colours_and_hint_by_state(row) {
            content.learn_action = row.state[0]
            content.learn_deck = row.state[1]
            let all = { clear_button: button("clear_button"), off_button: button("off_button") }
            for (let d = 1; d <= 4; ++d) {
                all["timecode_b_button_" + d] = button("timecode_b_button_" + d)
                for (let a = 1; a <= 3; ++a)
                    all[d + "/" + a] = deck_button(d, a)
            }
            for (const name in all) {
                const face = findChild(all[name], "face")
                const amber = name === row.amber
                compare(String(face.color), amber ? "#3d2f10" : "#320000", name)
                compare(String(face.border.color), amber ? "#f5be41" : "#c80000", name)
                compare(String(findChild(all[name], "label").color), "#c8c8c8")
            }
            const idle = row.state[0] === 0
            compare(hint().text, idle ? "Click a button, then move the MIDI control you want to bind to it."
                                      : "Listening \u2014 move the MIDI control now, or click the button again to cancel.")
            compare(String(hint().color), idle ? "#aaaaaa" : "#f5be41")
        }

        function test_escape_data() {
            return [
                { tag: "listening", state: [2, 3], calls: [["stop"]] },
                { tag: "idle", state: [0, -1], calls: [] },
            ]
        }

        // Escape ends a learn the way closing does, then asks the window to hide.
        function test_escape(row) {
            content.learn_action = row.state[0]
            content.learn_deck = row.state[1]
            keyClick(Qt.Key_Escape)
            compare(bridge.calls, row.calls)
            compare([content.learn_action, content.learn_deck], [0, -1])
            compare(hidden.count, 1)
        }

        function test_a_report_of_the_learn_makes_the_window_idle_data() {
            return [
                { tag: "the one listening", report: [1, 3], state: [0, -1] },
                { tag: "another deck", report: [1, 2], state: [1, 3] },
                { tag: "another action", report: [2, 3], state: [1, 3] },
            ]
        }

        function test_a_report_of_the_learn_makes_the_window_idle(row) {
            mouseClick(deck_button(3, 1))
            bridge.calls = []
            content.midi_learned(row.report[0], row.report[1])
            compare([content.learn_action, content.learn_deck], row.state)
            compare(bridge.calls, [], "no stop is sent")
        }

        function test_deck_count_data() {
            return [
                { tag: "6", count: 6, shown: 6 },
                { tag: "4", count: 4, shown: 4 },
                { tag: "0", count: 0, shown: 0 },
                { tag: "-1", count: -1, shown: 0 },
            ]
        }

        function test_deck_count(row) {
            bridge.deck_count = row.count
            for (let d = 1; d <= 7; ++d) {
                compare(findChild(content, "timecode_b_button_" + d) !== null, d <= row.shown, "button " + d)
                compare(findChild(content, "deck_row_" + d) !== null, d <= row.shown, "row " + d)
            }
            if (row.shown > 0)
                compare(findChild(button("deck_row_" + row.shown), "deck_heading").text, "Deck " + row.shown)
        }

        // A learn for a deck the smaller count no longer shows is cancelled; others stay.
        function test_a_drop_in_the_deck_count_data() {
            return [
                { tag: "deck 5 to 4", count: 6, state: [2, 5], to: 4, calls: [["stop"]], after: [0, -1] },
                { tag: "deck 4 to 4", count: 6, state: [2, 4], to: 4, calls: [], after: [2, 4] },
                { tag: "Off to 0", count: 4, state: [4, 0], to: 0, calls: [], after: [4, 0] },
                { tag: "deck 1 to -1", count: 4, state: [4, 1], to: -1, calls: [["stop"]], after: [0, -1] },
            ]
        }

        function test_a_drop_in_the_deck_count(row) {
            bridge.deck_count = row.count
            content.learn_action = row.state[0]
            content.learn_deck = row.state[1]
            bridge.calls = []
            bridge.deck_count = row.to
            compare(bridge.calls, row.calls)
            compare([content.learn_action, content.learn_deck], row.after)
        }

        function test_tooltip_waits_then_shows_bold_markdown() {
            const off = button("off_button")
            const tip = findChild(off, "tooltip_area")
            mouseMove(off, 10, 5)
            wait(400)
            verify(!tip.shown, "not before 500 ms")
            mouseMove(top, 690, 590)
            mouseMove(off, 20, 6)
            wait(300)
            verify(!tip.shown, "a new wait after leaving")
            tryVerify(() => tip.shown, 1000)
            const popup = tip.tip
            compare([popup.x, popup.y], [20, 14])
            const body = findChild(popup.contentItem, "body")
            compare(body.text, "Turn **Timecode B** off (no deck).")
            compare(body.textFormat, Text.MarkdownText)
            verify(body.implicitWidth > 0 && popup.width === Math.ceil(popup.contentItem.one_line_width))
            mouseClick(off)
            verify(tip.shown, "a click leaves it open")
            compare(bridge.calls, [["start", 4, 0]])
            mouseMove(top, 690, 590)
            verify(!tip.shown, "leaving closes it")
            const select5 = (bridge.deck_count = 6, deck_button(5, 3))
            compare(findChild(select5, "tooltip_area").text, "Add the track on deck 5 to the setlist.")
            compare(findChild(button("timecode_b_button_3"), "tooltip_area").text,
                    "Make deck 3 the source of **Timecode B**.")
        }

        function test_scale_grows_the_headings_and_labels_but_not_the_buttons() {
            content.ui_scale = 1.5
            compare(findChild(button("deck_row_1"), "deck_heading").font.pixelSize, 24)
            // 19.5 px, rounded: a pixel size is whole.
            compare(button("deck_label").font.pixelSize, 20)
            compare(hint().font.pixelSize, 20)
            compare(findChild(button("clear_button"), "label").font.pixelSize, 13)
        }

        // Six rows overflow 560 px: a wheel notch moves three lines of the shared bar's, up and down
        // within the rows, the bar follows, and a drag does not scroll; the rows keep 480 px.
        function test_wheel_scrolls_and_drag_does_not() {
            bridge.deck_count = 6
            below.wheels = 0
            const view = findChild(content, "scroll_view")
            const bar = button("vertical_bar")
            waitForItemPolished(findChild(content, "column"))
            verify(view.contentHeight > view.height)
            mouseDrag(view, 300, 400, 0, -200)
            compare(view.contentY, 0)
            const notch = Qt.styleHints.wheelScrollLines * bar.line
            mouseWheel(view, 300, 300, 0, -120)
            compare(view.contentY, notch)
            compare(bar.scroll_offset, -notch)
            mouseWheel(view, 300, 300, 0, 120)
            compare(view.contentY, 0)
            for (let i = 0; i < 40; ++i)
                mouseWheel(view, 300, 300, 0, -120)
            compare(view.contentY, view.contentHeight - view.height)
            mouseWheel(view, 300, 300, 0, 2400)
            compare(view.contentY, 0)
            compare(below.wheels, 0)
            content.width = 300
            compare(deck_button(1, 3).mapToItem(button("deck_row_1"), 0, 0).x, 320)
            verify(view.contentWidth >= 480 + 32)
            // Sideways: the wheel's own sideways turn.
            mouseWheel(view, 150, 300, -120, 0)
            compare(view.contentX, notch)
            view.contentX = 0
            content.width = 620
        }

        // Rows that fit have nothing to scroll: the wheel goes on to what lies under them.
        function test_wheel_passes_on_when_the_rows_fit() {
            bridge.deck_count = 1
            const view = findChild(content, "scroll_view")
            waitForItemPolished(findChild(content, "column"))
            verify(view.contentHeight <= view.height && view.contentWidth <= view.width)
            below.wheels = 0
            mouseWheel(view, 300, 300, 0, -120)
            compare(view.contentY, 0)
            compare(below.wheels, 1)
            verify(!button("vertical_bar").visible && !button("horizontal_bar").visible)
        }
    }
}
