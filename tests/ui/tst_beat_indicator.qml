import QtQuick
import QtTest
import Nembra.Ui

Item {
    width: 300
    height: 100

    Component {
        id: lamps_component
        BeatIndicator { width: 135; beat: 1; clock: 1000 }
    }

    TestCase {
        name: "BeatIndicator"
        when: windowShown

        function faded(p) {
            return Qt.rgba((10 + 140 * p) / 255, (100 + 50 * p) / 255, (255 - 105 * p) / 255, 1)
        }

        // Clock steps after the downbeat's fade began at 1000, and the colour each leaves.
        function test_fade_follows_the_clock_data() {
            return [
                { tag: "half way", clocks: [1100], colour: faded(0.5) },
                { tag: "steps in turn", clocks: [1020, 1060, 1150], colour: faded(0.75) },
                { tag: "at its end", clocks: [1100, 1200], colour: Qt.color("#969696") },
                { tag: "past its end", clocks: [1050, 1330], colour: Qt.color("#969696") },
                { tag: "a clock that goes back ends it", clocks: [1050, 990], colour: Qt.color("#969696") },
                { tag: "a clock that is lost ends it", clocks: [1050, NaN], colour: Qt.color("#969696") },
                { tag: "an ended fade ignores the clock", clocks: [1250, 1100], colour: Qt.color("#969696") },
            ]
        }
        function test_fade_follows_the_clock(row) {
            const lamps = createTemporaryObject(lamps_component, this)
            const box1 = findChild(lamps, "box1")
            lamps.beat = 2
            for (const c of row.clocks)
                lamps.clock = c
            compare(box1.color, row.colour)
            compare(String(findChild(lamps, "box2").color), "#0a64ff")
        }

        // The fade that ran on by itself once the clock stopped keeps going when the clock comes
        // back, and a new downbeat on the clock starts from blue again.
        function test_a_fade_run_on_by_itself_keeps_its_own_pace() {
            const lamps = createTemporaryObject(lamps_component, this)
            const box1 = findChild(lamps, "box1")
            lamps.beat = 2
            lamps.clock = 1050
            wait(120)  // the clock misses its steps: the fade runs on
            verify(String(box1.color) !== String(faded(0.25)), "moved on from the last step")
            lamps.clock = 1060
            verify(String(box1.color) !== String(faded(0.3)), "the late clock is not followed")
            tryCompare(box1, "color", Qt.color("#969696"), 500)
            lamps.beat = 1
            compare(String(box1.color), "#0a64ff")
            lamps.beat = 2
            lamps.clock = 1160
            compare(box1.color, faded(0.5))
        }

        // Two lamps on one clock fade each by its own downbeat.
        function test_lamps_on_one_clock_fade_apart() {
            const a = createTemporaryObject(lamps_component, this)
            const b = createTemporaryObject(lamps_component, this, { beat: 3 })
            a.beat = 2
            a.clock = b.clock = 1100
            compare(findChild(a, "box1").color, faded(0.5))
            compare(String(findChild(b, "box1").color), "#969696")
            compare(String(findChild(b, "box3").color), "#0a64ff")
        }
    }
}
