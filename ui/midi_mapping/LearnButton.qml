import QtQuick
import Nembra.Ui

// One learn target: a click starts MIDI learn for (action, deck), a click while it listens
// cancels. Amber while the window listens for it; its tooltip shows after the pointer rests.
Item {
    id: root

    property string text: ""
    // Markdown.
    property string tooltip: ""
    property int action: 0
    property int deck: 0
    property bool listening: false

    signal learn(int action, int deck)
    signal cancel()

    implicitHeight: Math.max(25, Math.ceil(label.implicitHeight))

    MouseArea {
        id: area
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        onClicked: {
            if (root.listening)
                root.cancel()
            else
                root.learn(root.action, root.deck)
        }
    }

    Rectangle {
        objectName: "face"
        anchors.fill: parent
        color: root.listening ? "#3d2f10" : "#320000"
        border.width: 2
        border.color: root.listening ? "#f5be41" : "#c80000"
    }

    Text {
        id: label
        objectName: "label"
        x: Math.round((root.width - width) / 2)
        y: Math.round((root.height - height) / 2)
        width: Math.ceil(implicitWidth)
        height: Math.ceil(implicitHeight)
        text: root.text
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: "#c8c8c8"
        Accessible.role: Accessible.StaticText
        Accessible.name: root.text
    }

    HoverTooltip {
        objectName: "tooltip_area"
        anchors.fill: parent
        text: root.tooltip
        delay: 500
    }
}
