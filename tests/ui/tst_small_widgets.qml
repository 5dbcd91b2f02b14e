import QtQuick
import QtTest
import Nembra.Ui

Item {
    width: 800
    height: 600

    DeckNumberTile { id: tile; width: 80; height: 100; deck: 3 }
    SignalSpy { id: tile_clicks; target: tile; signalName: "clicked" }
    SignalSpy { id: tile_right; target: tile; signalName: "right_clicked" }
    BeatIndicator { id: beats; y: 120; width: 135 }
    BeatIndicator { id: clocked_beats; x: 200; y: 120; width: 135; clock: 0 }
    InsetFrame { id: frame; y: 150; width: 100; height: 50; border_radius: 10 }
    readonly property var multicast_options: [{ label: "Off", value: 0 }, { label: "Listen", value: 1 }, { label: "Broadcast", value: 2 }]
    OptionGroup { id: options; y: 220; height: 30; options: multicast_options }
    OptionGroup { id: empty_options; y: 260; height: 30 }
    QtObject { id: program; property int mode: 0 }
    OptionGroup { id: bound_options; x: 300; y: 220; width: 300; height: 30; options: multicast_options; value: program.mode; onSelected: (v) => program.mode = v }
    OptionGroup { id: odd_options; y: 260; options: [{ label: "Primary", value: 7 }, { label: "", value: 3 }, { label: "Also seven", value: 7 }, { label: "A label much wider than sixty pixels", value: 9 }] }
    ListModel { id: option_rows; ListElement { label: "Low"; value: 1 } ListElement { label: "High"; value: 5 } }
    OptionGroup { id: model_options; x: 560; y: 260; options: option_rows; value: 5 }
    TooltipBubble { id: bubble; y: 300; text: "Click to select a data source"; width: implicitWidth; height: implicitHeight }
    TooltipBubble { id: empty_bubble; y: 350; width: implicitWidth; height: implicitHeight }
    DeckCueRow { id: cue_row; y: 400; width: 400; label: "A label far too long for half of the row width, really"; timecode: "00:01:00:00"; beat: "17.3" }
    DeckCueHeader { id: narrow_header; x: 420; y: 400; width: 128 }
    DeckCueHeader { id: wide_header; x: 420; y: 440; width: 400 }
    TimecodeText { id: timecode; y: 450; width: 50; height: 30; text: "00:12:34:05" }

    TestCase {
        name: "SmallWidgets"
        when: windowShown

        function test_deck_tile_live_look_data() {
            return [
                { tag: "live", live_deck: 3, color: "#52b560", border: 4 },
                { tag: "no live deck", live_deck: 0, color: "#505050", border: 2 },
                { tag: "another deck live", live_deck: 4, color: "#505050", border: 2 }
            ]
        }

        function test_deck_tile_live_look(row) {
            tile.live_deck = row.live_deck
            const rect = findChild(tile, "tile")
            compare(String(rect.color), row.color)
            compare(rect.border.width, row.border)
        }

        function test_deck_tile_buttons_are_separate() {
            tile_clicks.clear()
            tile_right.clear()
            mousePress(tile)
            compare(tile_clicks.count, 0)
            mouseRelease(tile)
            mouseClick(tile, 10, 10, Qt.RightButton)
            compare(tile_clicks.count, 1)
            compare(tile_right.count, 1)
        }

        function test_beat_lights_one_box_data() {
            return [
                { tag: "default beat 4", beat: 4, lit: 4 }, { tag: "beat 2", beat: 2, lit: 2 },
                { tag: "beat 0", beat: 0, lit: 0 }, { tag: "beat 5", beat: 5, lit: 0 },
                { tag: "negative", beat: -1, lit: 0 }
            ]
        }

        function test_beat_lights_one_box(row) {
            beats.beat = row.beat
            for (let n = 1; n <= 4; ++n) {
                const box = findChild(beats, "box" + n)
                compare(box.width, 30)
                if (n !== 1)
                    compare(String(box.color), n === row.lit ? "#0a64ff" : "#969696")
            }
        }

        function test_downbeat_lights_at_once_and_fades_out() {
            beats.beat = 4
            const box1 = findChild(beats, "box1")
            const box2 = findChild(beats, "box2")
            tryCompare(box1, "color", Qt.tint("#969696", "transparent"), 500)
            beats.beat = 1
            compare(String(box1.color), "#0a64ff")
            compare(String(findChild(beats, "box4").color), "#969696")
            beats.beat = 2
            compare(String(box2.color), "#0a64ff")
            verify(String(box1.color) !== "#969696")
            tryCompare(box1, "color", Qt.tint("#969696", "transparent"), 500)
        }

        // With a host clock the fade steps only when the clock does, and runs on by itself once
        // the clock stops.
        function test_downbeat_fade_steps_with_the_host_clock() {
            const box1 = findChild(clocked_beats, "box1")
            clocked_beats.beat = 1
            clocked_beats.clock = 1000
            clocked_beats.beat = 2
            compare(String(box1.color), "#0a64ff")
            clocked_beats.clock = 1050
            compare(box1.color, Qt.rgba((10 + 140 * 0.25) / 255, (100 + 50 * 0.25) / 255, (255 - 105 * 0.25) / 255, 1))
            wait(40)
            compare(box1.color, Qt.rgba((10 + 140 * 0.25) / 255, (100 + 50 * 0.25) / 255, (255 - 105 * 0.25) / 255, 1))
            clocked_beats.clock = 1200
            compare(String(box1.color), "#969696")
            clocked_beats.beat = 1
            clocked_beats.beat = 3
            compare(String(box1.color), "#0a64ff")
            tryCompare(box1, "color", Qt.tint("#969696", "transparent"), 600)
        }

        function test_bars_share_the_width() {
            const saved = beats.width
            beats.width = 95
            compare([1, 2, 3, 4].map(n => findChild(beats, "box" + n).x), [0, 25, 50, 75])
            compare(findChild(beats, "box1").width, 20)
            beats.width = saved
        }

        function test_inset_frame_outlines() {
            const outer = findChild(frame, "outer")
            const inner = findChild(frame, "inner")
            compare(outer.radius, 10)
            compare(inner.radius, 8)
            compare([inner.x, inner.y, inner.width, inner.height], [2, 2, 96, 46])
            compare(String(outer.border.color), "#ffffff")
            Theme.dark_mode = false
            compare(String(inner.border.color), "#ffffff")
            compare(outer.border.color, Qt.rgba(0, 0, 0, 230 / 255))
            Theme.dark_mode = true
        }

        function option_entries(group) {
            let out = []
            for (let i = 0; i < group.children.length; ++i) {
                if (group.children[i].checked !== undefined)
                    out.push(group.children[i])
            }
            return out
        }
        function faces(group) {
            return option_entries(group).map((e) => {
                const face = findChild(e, "face")
                return String(face.color) + " " + String(face.border.color)
            })
        }

        function test_option_group_sets_value_before_selected() {
            let seen = []
            const record = (v) => seen.push([v, options.value])
            options.selected.connect(record)
            mouseClick(option_entries(options)[2])
            // The selected entry again: raised again, value unchanged.
            mouseClick(option_entries(options)[2])
            options.selected.disconnect(record)
            compare(seen, [[2, 2], [2, 2]])
            compare(empty_options.implicitWidth, 0)
        }

        function test_option_group_keeps_its_owner_binding() {
            program.mode = 0
            mouseClick(option_entries(bound_options)[1])
            compare(bound_options.value, 1)
            program.mode = 2
            compare(bound_options.value, 2)
            verify(option_entries(bound_options)[2].checked)
            program.mode = 0
            compare(bound_options.value, 0)
        }

        function test_option_group_highlight_data() {
            const off = "#320000 #c80000", on = "#3d2f10 #f5be41"
            return [
                { tag: "no match", value: 4, faces: [off, off, off, off] },
                { tag: "duplicate values", value: 7, faces: [on, off, on, off] },
                { tag: "one match", value: 9, faces: [off, off, off, on] }
            ]
        }

        function test_option_group_highlight(row) {
            odd_options.value = row.value
            compare(faces(odd_options), row.faces)
        }

        function test_option_group_duplicate_values_raise_their_value() {
            const seen = []
            const record = (v) => seen.push(v)
            odd_options.value = 3
            odd_options.selected.connect(record)
            mouseClick(option_entries(odd_options)[2])
            odd_options.selected.disconnect(record)
            compare(seen, [7])
            compare(faces(odd_options)[0], "#3d2f10 #f5be41")
        }

        // At its preferred size a button is at least 60 x 25 px, and a wider label is as wide as its text.
        function test_option_group_button_sizes() {
            const e = option_entries(odd_options)
            compare(e[0].width, 60)
            compare(e[1].width, 60)
            compare(e[1].height, 25)
            compare(e[3].width, e[3].text_width)
            verify(e[3].width > 60)
            compare(e[1].x - (e[0].x + e[0].width), 8)
            compare(findChild(e[0], "label").font.pixelSize, 13)
        }

        function test_option_group_takes_item_models() {
            compare(option_entries(model_options).map((e) => [e.text, e.checked]), [["Low", false], ["High", true]])
        }

        function test_tooltip_bubble_sizes_to_its_text() {
            compare(empty_bubble.implicitWidth, 18)
            const wide = bubble.implicitWidth
            const tall = bubble.implicitHeight
            verify(wide > 100)
            bubble.width = Math.ceil(wide / 2)
            verify(bubble.implicitHeight > tall)
            const body = findChild(bubble, "body")
            compare(body.x, 9)
            compare(body.y, 6)
            compare(bubble.implicitHeight, Math.ceil(body.implicitHeight) + 12)
            bubble.width = Qt.binding(() => bubble.implicitWidth)
        }

        function test_cue_row_columns() {
            compare(findChild(cue_row, "divider1").x, 200)
            compare(findChild(cue_row, "divider2").x, 300)
            compare(findChild(cue_row, "bottom_line").y, 29)
        }

        // A narrow deck card's header shrinks its titles and then ends them in an ellipsis rather
        // than cutting "Timecode" at both edges; a wide one keeps 12 px.
        function test_cue_header_titles_fit_their_columns_data() {
            return [
                { tag: "128 wide", header: narrow_header, column: 32, shrunk: true },
                { tag: "400 wide", header: wide_header, column: 100, shrunk: false }
            ]
        }

        function test_cue_header_titles_fit_their_columns(row) {
            const text = findChild(row.header, "second_text")
            compare(text.width, row.column)
            verify(text.contentWidth <= row.column + 0.5, "title " + text.contentWidth + " in " + row.column)
            compare(text.truncated, row.shrunk)
            verify(text.fontInfo.pixelSize >= 9)
            if (!row.shrunk)
                compare(text.fontInfo.pixelSize, 12)
            const first = findChild(row.header, "first_text")
            verify(first.x + first.contentWidth <= row.header.width / 2, "label inside its column")
            compare(findChild(cue_row, "second_text").elide, Text.ElideNone)
        }

        function test_timecode_text_spills_evenly_from_a_narrow_box() {
            const label = findChild(timecode, "label")
            verify(label.width > 50)
            fuzzyCompare(label.x, (50 - label.width) / 2, 1e-9)
            compare(label.font.family, "7-Segment")
        }
    }
}
