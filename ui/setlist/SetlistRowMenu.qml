import QtQuick
import QtQuick.Controls.Basic

// A Set List row's menu below its filter cell: "Open in Cue Editor" and "Delete". A click outside
// or Escape closes it; the row closes it when an entry is chosen.
Popup {
    id: root

    signal open_in_editor()
    signal delete_chosen()

    width: 170
    height: 60
    padding: 1
    focus: true
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    onClosed: destroy()

    background: Rectangle {
        color: "#1e1e1e"
        border.width: 1
        border.color: "#505050"
    }

    Column {
        Repeater {
            model: ["Open in Cue Editor", "Delete"]
            MouseArea {
                id: item
                required property int index
                required property string modelData
                objectName: index === 0 ? "open_in_editor_item" : "delete_item"
                width: 168
                height: 29
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: index === 0 ? root.open_in_editor() : root.delete_chosen()

                Rectangle {
                    anchors.fill: parent
                    color: item.containsMouse ? "#3c3c3c" : "transparent"
                    Text {
                        x: 8
                        width: 152
                        height: 29
                        text: item.modelData
                        textFormat: Text.PlainText
                        color: "#ffffff"
                        verticalAlignment: Text.AlignVCenter
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }
        }
    }
}
