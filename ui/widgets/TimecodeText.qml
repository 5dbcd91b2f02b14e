import QtQuick

// A deck's timecode in the seven-segment font, centred; wider text spills evenly on both sides.
Item {
    id: root

    property string text: "00:00:00:00"

    implicitWidth: Math.ceil(label.implicitWidth)
    implicitHeight: Math.ceil(label.implicitHeight)

    Text {
        id: label
        objectName: "label"
        x: (root.width - width) / 2
        y: (root.height - height) / 2
        text: root.text
        textFormat: Text.PlainText
        font.family: "7-Segment"
        font.pixelSize: 25
        color: "#c8c8c8"
        Accessible.name: root.text
    }
}
