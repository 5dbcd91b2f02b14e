import QtQuick

// A value chosen by clicking: a pill at the right end of its slot; a click anywhere in the slot
// asks for the other choice while the graph is editable.
MouseArea {
    id: root

    property string code: ""
    property bool editable: false
    readonly property string label: editable ? code + "  \u21c4" : code
    readonly property real pill_width: Math.ceil(label_text.implicitWidth) + 18

    enabled: editable
    hoverEnabled: editable
    cursorShape: editable ? Qt.PointingHandCursor : Qt.ArrowCursor

    Rectangle {
        objectName: "chip_pill"
        x: root.width - width
        y: 2
        width: root.pill_width
        height: Math.max(0, root.height - 4)
        radius: height / 2
        border.width: 1
        border.color: root.editable ? "#5b9bff" : "#444444"
        color: root.containsMouse ? "#3a3a3a" : "#2c2c2c"

        Text {
            id: label_text
            x: (parent.width - width) / 2
            y: (parent.height - height) / 2
            width: Math.ceil(implicitWidth)
            height: Math.ceil(implicitHeight)
            text: root.label
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: "#d0d8ff"
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            renderType: Text.QtRendering
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
