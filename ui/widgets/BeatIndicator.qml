import QtQuick

// Four boxes; the current beat of the bar is lit blue. The downbeat lights at once and its box
// fades back to grey over 200 ms when the next beat arrives; every other change is immediate.
// A host whose refresh hands it a clock (ms) has the fade step with that clock, so the fade draws
// no frames between the refresh's own; should the clock stop, the fade runs on by itself. One
// handler follows the clock, enabled only while a fade does, so a clock step costs next to nothing
// otherwise. The refresh tick writes the clock into the Monitor and deck windows only while such a
// fade may run, so it keeps the same rule (src/app/shell/ui_refresh_tick.cpp): change both together.
Item {
    id: root

    property int beat: 4
    // The host's refresh clock in ms; NaN: none, the fade runs by itself.
    property real clock: NaN

    readonly property int shown_beat: beat >= 1 && beat <= 4 ? beat : 0

    implicitHeight: 10
    height: 10

    readonly property real bar_width: Math.max(0, (width - 15) / 4)

    readonly property color lit_color: "#0a64ff"
    readonly property color grey: "#969696"

    // Only the downbeat's box fades: it, the clock time its fade began at (NaN while the fade does
    // not follow the clock), and how far that fade has come.
    property Rectangle fading_box: null
    property real fade_start: NaN
    property real fade_elapsed: 0

    function stop_fade() {
        fade.stop()
        stall.stop()
        fade_start = NaN
    }
    // The colour a 200 ms linear fade from blue to grey shows after `ms`, from plain numbers so a
    // step leaves no colour objects behind for the collector.
    function faded(ms) {
        const p = Math.min(1, Math.max(0, ms / 200))
        return Qt.rgba((10 + 140 * p) / 255, (100 + 50 * p) / 255, (255 - 105 * p) / 255, 1)
    }
    // The rest of the fade by itself, from the colour shown now.
    function run_on(elapsed) {
        fade_start = NaN
        fade.from = fading_box.color
        fade.duration = Math.max(1, 200 - elapsed)
        fade.start()
    }
    function downbeat_changed(box) {
        stop_fade()
        fading_box = box
        box.color = lit_color
        if (box.lit)
            return
        if (isNaN(clock)) {
            run_on(0)
        } else {
            fade_start = clock
            fade_elapsed = 0
            stall.restart()
        }
    }

    Item {
        Repeater {
            model: 4
            Rectangle {
                required property int index
                readonly property bool lit: root.shown_beat === index + 1
                objectName: "box" + (index + 1)
                x: index * (root.bar_width + 5)
                width: root.bar_width
                height: 10
                color: "#969696"
                Component.onCompleted: color = lit ? root.lit_color : root.grey
                onLitChanged: {
                    if (index === 0)
                        root.downbeat_changed(this)
                    else
                        color = lit ? root.lit_color : root.grey
                }
            }
        }
    }
    // Enabled rather than retargeted: a disabled handler is skipped before any script runs, while
    // a new target would rebuild the handler at each fade.
    Connections {
        target: root
        enabled: !isNaN(root.fade_start)
        function onClockChanged() {
            const elapsed = root.clock - root.fade_start
            if (elapsed >= 200 || !(elapsed >= 0)) {
                root.stop_fade()
                root.fading_box.color = root.grey
            } else {
                root.fade_elapsed = elapsed
                root.fading_box.color = root.faded(elapsed)
                stall.restart()
            }
        }
    }
    // The clock missed two of its steps: the fade goes on without it.
    Timer {
        id: stall
        interval: 70
        onTriggered: root.run_on(root.fade_elapsed)
    }
    ColorAnimation { id: fade; target: root.fading_box; property: "color"; to: root.grey; duration: 200 }
}
