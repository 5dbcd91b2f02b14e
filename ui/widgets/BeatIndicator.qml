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
                required property int index
                objectName: "box" + (index + 1)
                width: Math.max(0, (root.width - 15) / 4)
                height: 10
                color: root.shown_beat === index + 1 ? "#0a64ff" : "#969696"
                Behavior on color {
                    enabled: index === 0 && root.shown_beat === 1
                    ColorAnimation { duration: 200 }
                }
            }
        }
    }
}
