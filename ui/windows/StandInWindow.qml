import QtQuick
import QtQuick.Window

// A window whose content is still to come: it exists from start with its title and default
// size, can be opened and closed, and holds its own bridge.
Window {
    id: window

    property var bridge: null

    color: "#1c1c1c"
    visible: false

    Text {
        anchors.centerIn: parent
        text: window.title
        color: "#808080"
        font.pixelSize: 18
    }
}
