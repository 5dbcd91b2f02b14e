import QtQuick

// Three invisible grips, on the right edge, the bottom edge and the bottom-right corner. Dragging
// one asks for the window's size plus the pointer's travel since the press; the host clamps it.
Item {
    id: root

    property real thickness: 6
    property real corner: 14
    readonly property bool hovered: right_grip.containsMouse || bottom_grip.containsMouse
                                    || corner_grip.containsMouse

    signal resize_window(real width, real height)

    component Grip: MouseArea {
        property point press: Qt.point(0, 0)
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton
        onPressed: (mouse) => press = Qt.point(mouse.x, mouse.y)
    }

    Grip {
        id: right_grip
        objectName: "right_grip"
        x: root.width - root.thickness
        width: root.thickness
        height: Math.max(0, root.height - root.corner)
        cursorShape: Qt.SizeHorCursor
        onPositionChanged: (mouse) => {
            if (pressed)
                root.resize_window(root.thickness - press.x + x + mouse.x, root.height)
        }
    }
    Grip {
        id: bottom_grip
        objectName: "bottom_grip"
        y: root.height - root.thickness
        width: Math.max(0, root.width - root.corner)
        height: root.thickness
        cursorShape: Qt.SizeVerCursor
        onPositionChanged: (mouse) => {
            if (pressed)
                root.resize_window(root.width, root.thickness - press.y + y + mouse.y)
        }
    }
    Grip {
        id: corner_grip
        objectName: "corner_grip"
        x: root.width - root.corner
        y: root.height - root.corner
        width: root.corner
        height: root.corner
        cursorShape: Qt.SizeFDiagCursor
        onPositionChanged: (mouse) => {
            if (pressed)
                root.resize_window(root.corner - press.x + x + mouse.x, root.corner - press.y + y + mouse.y)
        }
    }
}
