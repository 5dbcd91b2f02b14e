import QtQuick
import Nembra.Ui
import "DeckPanelMath.js" as DeckPanelMath

// The whole-track overview with the played part shaded.
Rectangle {
    id: root

    property var image
    property real progress: 0

    color: "#000000"
    clip: true

    ImageItem {
        objectName: "overview_image"
        Accessible.role: Accessible.Graphic
        anchors.fill: parent
        image: root.image
    }
    Rectangle {
        objectName: "played_shade"
        width: DeckPanelMath.played_width(root.width, root.progress)
        height: root.height
        color: "#7f000000"
    }
}
