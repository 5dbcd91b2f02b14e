import QtQuick

// The chrome of a window without a system frame: the top strip moves the window, the edges and
// corners resize it and the cross closes it. It only reports the gestures; the program acts.
Item {
    id: frame

    property string caption: ""
    property bool movable: true
    readonly property real strip_height: 24
    readonly property real grip: 6

    signal drag_window()
    signal close_window()
    // 0 left, 1 right, 2 top, 3 bottom, 4 top-left, 5 top-right, 6 bottom-left, 7 bottom-right.
    signal resize_drag(int edge)

    Rectangle {
        id: strip
        width: frame.width
        height: frame.strip_height
        color: "#2a2a2a"

        Text {
            x: 8
            anchors.verticalCenter: parent.verticalCenter
            text: frame.caption
            color: "#d0d0d0"
            font.pixelSize: 12
        }
        MouseArea {
            anchors.fill: parent
            enabled: frame.movable
            onPressed: frame.drag_window()
        }
        Text {
            id: close_mark
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: "\u2715"
            color: close_area.containsMouse ? "#ffffff" : "#a0a0a0"
            font.pixelSize: 13
            MouseArea {
                id: close_area
                anchors.fill: parent
                anchors.margins: -4
                hoverEnabled: true
                onClicked: frame.close_window()
            }
        }
    }

    Repeater {
        // edge, x, y, width, height, cursor
        model: [
            [0, 0, frame.grip, frame.grip, frame.height - 2 * frame.grip, Qt.SizeHorCursor],
            [1, frame.width - frame.grip, frame.grip, frame.grip, frame.height - 2 * frame.grip, Qt.SizeHorCursor],
            [2, frame.grip, 0, frame.width - 2 * frame.grip, frame.grip / 2, Qt.SizeVerCursor],
            [3, frame.grip, frame.height - frame.grip, frame.width - 2 * frame.grip, frame.grip, Qt.SizeVerCursor],
            [4, 0, 0, frame.grip, frame.grip, Qt.SizeFDiagCursor],
            [5, frame.width - frame.grip, 0, frame.grip, frame.grip, Qt.SizeBDiagCursor],
            [6, 0, frame.height - frame.grip, frame.grip, frame.grip, Qt.SizeBDiagCursor],
            [7, frame.width - frame.grip, frame.height - frame.grip, frame.grip, frame.grip, Qt.SizeFDiagCursor]
        ]
        delegate: MouseArea {
            required property var modelData
            x: modelData[1]
            y: modelData[2]
            width: modelData[3]
            height: modelData[4]
            cursorShape: modelData[5]
            onPressed: frame.resize_drag(modelData[0])
        }
    }
}
