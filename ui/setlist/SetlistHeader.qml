import QtQuick
import Nembra.Ui

// The Set List table's caption row: Track, Hour, Min, Sec and Frame over their columns.
Rectangle {
    id: root

    color: "#141414"
    height: 40

    Repeater {
        model: [
            { text: "Track", x: 0, width: 0.58, box_x: 5, box_width: 0.55, left: true },
            { text: "Hour", x: 0.6, width: 0.1, box_x: 0, box_width: 0.1, left: false },
            { text: "Min", x: 0.7, width: 0.1, box_x: 0, box_width: 0.1, left: false },
            { text: "Sec", x: 0.8, width: 0.1, box_x: 0, box_width: 0.1, left: false },
            { text: "Frame", x: 0.9, width: 0.1, box_x: 0, box_width: 0.1, left: false }
        ]
        Item {
            required property var modelData
            x: modelData.x * root.width
            width: modelData.width * root.width
            height: 40
            clip: true
            Text {
                x: parent.modelData.box_x
                y: 5
                width: parent.modelData.box_width * root.width
                height: 30
                text: parent.modelData.text
                textFormat: Text.PlainText
                font.pixelSize: 16
                color: Theme.text_color
                horizontalAlignment: parent.modelData.left ? Text.AlignLeft : Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }

    Repeater {
        model: 4
        Rectangle {
            required property int index
            x: (0.6 + 0.1 * index) * root.width
            width: 2
            height: 40
            color: "#646464"
        }
    }

    Rectangle {
        y: 39
        width: root.width
        height: 1
        color: "#646464"
    }
}
