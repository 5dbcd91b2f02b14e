import QtQuick
import QtQuick.Controls.Basic

// The header's menu: "Sort" orders the setlist by start time, earliest first. A click outside or
// Escape closes it.
Popup {
    id: root

    signal sort_chosen()

    width: 120
    height: 30
    padding: 0
    focus: true
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    onClosed: destroy()

    background: Rectangle {
        color: "#1e1e1e"
        border.width: 1
        border.color: "#505050"
    }

    MouseArea {
        id: sort_item
        objectName: "sort_item"
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: {
            root.sort_chosen()
            root.close()
        }

        Rectangle {
            x: 1
            y: 1
            width: 118
            height: 28
            color: sort_item.containsMouse ? "#3c3c3c" : "transparent"
            Text {
                x: 8
                width: 102
                height: 28
                text: "Sort"
                textFormat: Text.PlainText
                color: "#ffffff"
                verticalAlignment: Text.AlignVCenter
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }
}
