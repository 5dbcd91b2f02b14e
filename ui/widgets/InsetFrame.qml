import QtQuick

// Double outline: strong outer line in the foreground colour, thin inner line in the opposite one.
Item {
    id: root

    property real border_radius: 0

    Rectangle {
        objectName: "outer"
        anchors.fill: parent
        color: "transparent"
        border.width: 2
        border.color: Theme.dark_mode ? "#ffffff" : "#e6000000"
        radius: root.border_radius
    }
    Rectangle {
        objectName: "inner"
        x: 2
        y: 2
        width: root.width - 4
        height: root.height - 4
        color: "transparent"
        border.width: 1
        border.color: Theme.dark_mode ? "#b3000000" : "#ffffffff"
        radius: Math.max(0, root.border_radius - 2)
    }
}
