import QtQuick

// Eight invisible zones along a frameless window's edges and corners. A left press in one asks the
// window to start the window system's own resize from that side (0 left, 1 right, 2 top,
// 3 bottom, 4 top-left, 5 top-right, 6 bottom-left, 7 bottom-right).
Item {
    id: root

    property real thickness: 6
    property real corner: 14
    readonly property bool hovered: left.containsMouse || right.containsMouse || top.containsMouse
                                    || bottom.containsMouse || top_left.containsMouse || top_right.containsMouse
                                    || bottom_left.containsMouse || bottom_right.containsMouse

    signal resize_drag(int direction)

    component Zone: MouseArea {
        property int direction: 0
        objectName: "zone" + direction
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton
        onPressed: root.resize_drag(direction)
    }

    // A side shorter than two corners leaves its edge zones without extent.
    readonly property real edge_height: Math.max(0, height - 2 * corner)
    readonly property real edge_width: Math.max(0, width - 2 * corner)

    Zone { id: left; direction: 0; y: root.corner; width: root.thickness; height: root.edge_height
           cursorShape: Qt.SizeHorCursor }
    Zone { id: right; direction: 1; x: root.width - root.thickness; y: root.corner; width: root.thickness
           height: root.edge_height; cursorShape: Qt.SizeHorCursor }
    Zone { id: top; direction: 2; x: root.corner; width: root.edge_width; height: root.thickness
           cursorShape: Qt.SizeVerCursor }
    Zone { id: bottom; direction: 3; x: root.corner; y: root.height - root.thickness; width: root.edge_width
           height: root.thickness; cursorShape: Qt.SizeVerCursor }
    Zone { id: top_left; direction: 4; width: root.corner; height: root.corner; cursorShape: Qt.SizeFDiagCursor }
    Zone { id: top_right; direction: 5; x: root.width - root.corner; width: root.corner; height: root.corner
           cursorShape: Qt.SizeBDiagCursor }
    Zone { id: bottom_left; direction: 6; y: root.height - root.corner; width: root.corner; height: root.corner
           cursorShape: Qt.SizeBDiagCursor }
    Zone { id: bottom_right; direction: 7; x: root.width - root.corner; y: root.height - root.corner
           width: root.corner; height: root.corner; cursorShape: Qt.SizeFDiagCursor }
}
