import QtQuick

// Four boxes; the current beat of the bar is lit blue. The first beat fades in over 200 ms.
Item {
    id: root

    property int beat: 4

    readonly property int shown_beat: beat >= 1 && beat <= 4 ? beat : 0

    implicitHeight: 10
    height: 10

    Row {
        spacing: 5
        Repeater {
            model: 4
            Rectangle {
                id: box
                required property int index
                readonly property bool lit: root.shown_beat === index + 1
                objectName: "box" + (index + 1)
                width: Math.max(0, (root.width - 15) / 4)
                height: 10
                color: "#969696"
                Component.onCompleted: color = lit ? "#0a64ff" : "#969696"
                // Only the bar's first beat fades in; every other change is immediate.
                onLitChanged: {
                    fade.stop()
                    if (lit && index === 0)
                        fade.start()
                    else
                        color = lit ? "#0a64ff" : "#969696"
                }
                ColorAnimation { id: fade; target: box; property: "color"; from: "#969696"; to: "#0a64ff"; duration: 200 }
            }
        }
    }
}
