import QtQuick

// Four boxes; the current beat of the bar is lit blue. The downbeat lights at once and its box
// fades back to grey over 200 ms when the next beat arrives; every other change is immediate.
Item {
    id: root

    property int beat: 4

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
                objectName: "box" + (index + 1)
                x: index * (root.bar_width + 5)
                width: root.bar_width
                height: 10
                color: "#969696"
                Component.onCompleted: color = lit ? "#0a64ff" : "#969696"
                onLitChanged: {
                    fade.stop()
                    if (!lit && index === 0)
                        fade.start()
                    else
                        color = lit ? "#0a64ff" : "#969696"
                }
                ColorAnimation { id: fade; target: box; property: "color"; from: "#0a64ff"; to: "#969696"; duration: 200 }
            }
        }
    }
}
