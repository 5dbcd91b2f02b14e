import QtQuick
import QtTest
import Nembra.Ui
import Nembra.Controller
import "../../ui/widgets/WidgetMath.js" as WidgetMath

Item {
    width: 900
    height: 300

    AppBridge { id: bridge }
    CueRowModel { id: own_cues }

    WaveformCueOverlay {
        id: overlay
        width: 800
        height: 100
        bridge: bridge
        deck: 2
    }

    TestCase {
        name: "WaveformCueOverlay"
        when: windowShown

        function init() {
            bridge.init_deck_models()
            bridge.deck_option_b = true
            own_cues.set_rows([])
            overlay.panel_cues = own_cues
        }

        function markers() {
            const holder = findChild(overlay, "markers")
            const strip = holder && holder.item ? findChild(holder.item, "track_strip") : null
            const out = []
            if (strip) {
                for (let i = 0; i < strip.children.length; ++i) {
                    if (strip.children[i].line_color !== undefined)
                        out.push(strip.children[i])
                }
            }
            return out
        }

        // Where a marker is drawn over the view.
        function x_of(marker) {
            return marker.mapToItem(overlay, 0, 0).x
        }

        function test_marker_x_data() {
            return [
                { tag: "cue at the view position lands in the middle", time: 60, x: 400, drawn: true },
                { tag: "5 s ahead lands on the right edge, inside the margin", time: 65, x: 800, drawn: true },
                { tag: "6.5 s ahead lands at 920, outside the margin", time: 66.5, x: 920, drawn: false },
                { tag: "just inside the left margin", time: 54.9, x: -8, drawn: true },
                { tag: "99 px left of the view", time: 53.7625, x: -99, drawn: true },
                { tag: "101 px left of the view", time: 53.7375, x: -101, drawn: false }
            ]
        }

        function test_marker_x(row) {
            const x = WidgetMath.cue_marker_x(row.time, 60, 10, 800)
            fuzzyCompare(x, row.x, 1e-9)
            const range = WidgetMath.cue_marker_time_range(60, 10, 800)
            compare(row.time >= range.x && row.time <= range.y, row.drawn)
        }

        function test_markers_follow_the_deck_row() {
            const d = bridge.deck(1)
            d.waveform_view = Qt.point(60, 10)
            d.cached_cue_rows.set_rows([{ label: "Drop", time: 65, beat_sync: true },
                                        { label: "", time: 60, beat_sync: false }])
            own_cues.set_rows([{ label: "Mine", time: 66.5 }, { label: "Near", time: 54.9 }])
            const m = markers()
            // The cue at 920 px is past the margin: it has no item.
            compare(m.length, 3)
            fuzzyCompare(x_of(m[0]), 800, 1e-9)
            compare(m[0].visible, true)
            compare(m[0].label, "Drop")
            fuzzyCompare(x_of(m[1]), 400, 1e-9)
            compare(m[2].label, "Near")
            fuzzyCompare(x_of(m[2]), -8, 1e-9)
            compare(String(m[0].line_color), "#57d957")
            compare(String(m[1].line_color), "#d95757")
            compare(String(m[2].line_color), "#e1e1e1")
            // As the track plays on, the cue ahead comes in and the one behind goes.
            d.waveform_view = Qt.point(62, 10)
            const labels = markers().map(marker => marker.label)
            compare(labels, ["Drop", "", "Mine"])
        }

        // A track of many cues: items only for those near the view, whichever part of it shows,
        // drawn in the list's order.
        function test_a_long_list_makes_items_only_for_the_cues_in_view() {
            const d = bridge.deck(1)
            const rows = []
            for (let i = 0; i < 10000; ++i)
                rows.push({ label: "Cue " + i, time: (i * 7919) % 10000 * 0.03 })  // shuffled, 30 ms apart
            d.cached_cue_rows.set_rows(rows)
            d.waveform_view = Qt.point(150, 3)
            let m = markers()
            verify(m.length > 0 && m.length < 200, m.length + " markers")
            for (const marker of m)
                verify(x_of(marker) > -100.001 && x_of(marker) < 900.001, marker.label + " at " + x_of(marker))
            const order = m.map(marker => Number(marker.label.slice(4)))
            compare(order, order.slice().sort((a, b) => a - b))
            d.waveform_view = Qt.point(290, 3)
            m = markers()
            verify(m.length > 0 && m.length < 200, m.length + " markers")
            for (const marker of m)
                verify(x_of(marker) > -100.001 && x_of(marker) < 900.001, marker.label + " at " + x_of(marker))
        }

        function test_no_view_span_or_switch_off_removes_every_marker() {
            const d = bridge.deck(1)
            d.cached_cue_rows.set_rows([{ label: "Drop", time: 65, beat_sync: true }])
            compare(overlay.shown, false)       // span 0: nothing drawn, no division by zero
            d.waveform_view = Qt.point(60, 10)
            compare(overlay.shown, true)
            bridge.deck_option_b = false
            compare(markers().length, 0)
            bridge.deck_option_b = true
            compare(markers().length, 1)
        }

        function test_deck_without_row_draws_nothing() {
            overlay.deck = 0
            compare(overlay.view_span, 0)
            compare(overlay.shown, false)
            overlay.deck = 2
        }
    }
}
