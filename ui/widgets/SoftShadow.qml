import QtQuick

// A soft black edge around its parent's box, fading out over `spread` px in 2 px rings; drawn
// under a popup's opaque panel, with the panel's corner radius.
Item {
    id: root

    property real spread: 20
    property real strength: 0.8
    property real corner_radius: 0
    readonly property int rings: Math.max(0, Math.round(spread / 2))

    anchors.fill: parent

    Repeater {
        model: root.rings
        Rectangle {
            required property int index
            x: -2 * (index + 1)
            y: x
            width: root.width - 2 * x
            height: root.height - 2 * y
            radius: root.corner_radius + 2 * (index + 1)
            color: "transparent"
            border.width: 2
            border.color: Qt.rgba(0, 0, 0, root.strength * Math.pow(1 - index / root.rings, 2) / 4)
        }
    }
}
