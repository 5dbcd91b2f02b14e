import QtQuick

// Four boxes; the current beat of the bar is lit blue. The downbeat lights at once and its box
// fades back to grey over 200 ms when the next beat arrives; every other change is immediate.
// A host whose refresh hands it a clock (ms) has the fade step with that clock, so the fade draws
// no frames between the refresh's own; should the clock stop, the fade runs on by itself.
Item {
    id: root

    property int beat: 4
    // The host's refresh clock in ms; NaN: none, the fade runs by itself.
    property real clock: NaN

    readonly property int shown_beat: beat >= 1 && beat <= 4 ? beat : 0

    implicitHeight: 10
    height: 10

    readonly property real bar_width: Math.max(0, (width - 15) / 4)

    Item {
        Repeater {
            model: 4
            Rectangle {
                id: box
                required property int index
                readonly property bool lit: root.shown_beat === index + 1
                // Clock time the fade began at, NaN while it does not follow the clock, and how
                // far it has come.
                property real fade_start: NaN
                property real fade_elapsed: 0
                readonly property color lit_color: "#0a64ff"
                readonly property color grey: "#969696"
                objectName: "box" + (index + 1)
                x: index * (root.bar_width + 5)
                width: root.bar_width
                height: 10
                color: "#969696"
                Component.onCompleted: color = lit ? lit_color : grey

                function stop_fade() {
                    fade.stop()
                    stall.stop()
                    fade_start = NaN
                }
                // The colour a 200 ms linear fade shows after `ms`.
                function faded(ms) {
                    const p = Math.min(1, Math.max(0, ms / 200))
                    return Qt.rgba(lit_color.r + (grey.r - lit_color.r) * p, lit_color.g + (grey.g - lit_color.g) * p,
                                   lit_color.b + (grey.b - lit_color.b) * p, 1)
                }
                // The rest of the fade by itself, from the colour shown now.
                function run_on(elapsed) {
                    fade_start = NaN
                    fade.from = color
                    fade.duration = Math.max(1, 200 - elapsed)
                    fade.start()
                }
                onLitChanged: {
                    stop_fade()
                    if (!lit && index === 0) {
                        color = lit_color
                        if (isNaN(root.clock)) {
                            run_on(0)
                        } else {
                            fade_start = root.clock
                            fade_elapsed = 0
                            stall.restart()
                        }
                    } else {
                        color = lit ? lit_color : grey
                    }
                }
                Connections {
                    target: root
                    enabled: !isNaN(box.fade_start)
                    function onClockChanged() {
                        const elapsed = root.clock - box.fade_start
                        if (elapsed >= 200 || !(elapsed >= 0)) {
                            box.stop_fade()
                            box.color = box.grey
                        } else {
                            box.fade_elapsed = elapsed
                            box.color = box.faded(elapsed)
                            stall.restart()
                        }
                    }
                }
                // The clock missed two of its steps: the fade goes on without it.
                Timer {
                    id: stall
                    interval: 70
                    onTriggered: box.run_on(box.fade_elapsed)
                }
                ColorAnimation { id: fade; target: box; property: "color"; to: box.grey; duration: 200 }
            }
        }
    }
}
