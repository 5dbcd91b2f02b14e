import QtQuick
import QtTest
import Nembra.Ui
import Nembra.Controller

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

        function strip() {
            const holder = findChild(overlay, "markers")
            return holder && holder.item ? findChild(holder.item, "mark_strip") : null
        }

        // The marks drawn, in drawing order (none while the overlay is off).
        function markers() {
            const s = strip()
            return s ? s.marks() : []
        }

        function test_markers_follow_the_deck_row() {
            const d = bridge.deck(1)
            d.waveform_view = Qt.point(60, 10)
            d.cached_cue_rows.set_rows([{ label: "Drop", time: 65, beat_sync: true },
                                        { label: "", time: 60, beat_sync: false }])
            own_cues.set_rows([{ label: "Mine", time: 66.5 }, { label: "Near", time: 54.9 }])
            let m = markers()
            // The cached cues first, the panel's over them; 80 px a second from the middle.
            compare(m.map(k => k.label), ["Drop", "", "Mine", "Near"])
            fuzzyCompare(m[0].x, 800, 1)
            fuzzyCompare(m[1].x, 400, 1)
            fuzzyCompare(m[2].x, 920, 1)
            fuzzyCompare(m[3].x, -8, 1)
            compare(String(m[0].color), "#57d957")
            compare(String(m[1].color), "#d95757")
            compare(String(m[2].color), "#e1e1e1")
            compare(String(m[3].color), "#e1e1e1")
            // As the track plays on, the picture moves and is not painted again.
            waitForRendering(overlay)
            const paints = strip().paints()
            verify(paints > 0)
            d.waveform_view = Qt.point(62, 10)
            m = markers()
            fuzzyCompare(m[0].x, 640, 1)
            waitForRendering(overlay)
            compare(strip().paints(), paints)
            // Far on, past what the picture holds: painted again around the new view.
            d.waveform_view = Qt.point(100, 10)
            compare(markers().length, 0)
            // A cue recorded there shows.
            own_cues.set_rows([{ label: "Late", time: 101 }])
            m = markers()
            compare(m.map(k => k.label), ["Late"])
            fuzzyCompare(m[0].x, 480, 1)
            tryVerify(() => strip().paints() > paints)
        }

        // A track of many cues, several to a pixel: one mark a pixel, the one on top (the last
        // in the list's order), drawn in the list's order.
        function test_cues_on_one_pixel_are_drawn_as_one() {
            const d = bridge.deck(1)
            const rows = []
            const time_of = i => (i * 7919) % 10000 * 0.001  // shuffled, 1 ms apart
            for (let i = 0; i < 10000; ++i)
                rows.push({ label: "Cue " + i, time: time_of(i) })
            d.cached_cue_rows.set_rows(rows)
            d.waveform_view = Qt.point(5, 3)  // 3.75 ms a pixel: three or four cues each
            const m = markers()
            // The picture holds three view widths, from 4.5 s before the view's centre.
            verify(m.length > 2000 && m.length <= 2400, m.length + " marks")
            const xs = m.map(k => Math.round(k.x))
            compare(new Set(xs).size, xs.length)
            const order = m.map(k => Number(k.label.slice(4)))
            compare(order, order.slice().sort((a, b) => a - b))
            // The mark of a pixel is the latest row among its cues.
            const s = 3 / 800
            const first = 5 - 3 / 2 - 800 * s
            const pixel = t => Math.floor((t - first) / s)
            const top = {}
            for (let i = 0; i < 10000; ++i)
                top[pixel(time_of(i))] = i
            for (const n of order.slice(0, 50))
                compare(top[pixel(time_of(n))], n)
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
