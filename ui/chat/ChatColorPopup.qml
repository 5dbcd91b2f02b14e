import QtQuick
import QtQuick.Controls.Basic

// The chat colours above the swatch: "A" (no colour of one's own), then one cell per colour. A
// click makes it the panel's choice and reports it; the popup stays open for another try, until
// a click outside or Escape.
Popup {
    id: popup

    // The panel's chat_colors and selected_color_index, shown live.
    property var colors: []
    property int selected_index: -1

    signal chosen(int index)

    readonly property int cell_count: (colors ? colors.length : 0) + 1

    function choose(index) {
        chosen(index)
    }

    width: cell_count * 30 + 8
    height: 38
    x: 26 - width
    y: -42
    padding: 0
    focus: true
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    onClosed: destroy()

    background: Rectangle {
        color: "#2d2d2d"
        border.width: 1
        border.color: "#5a5a5a"
    }

    contentItem: Item {
        Rectangle {
            objectName: "default_cell"
            x: 6
            y: 6
            width: 26
            height: 26
            color: "#3c3c3c"
            border.color: "#ffffff"
            border.width: popup.selected_index < 0 ? 2 : 0
            Text {
                anchors.centerIn: parent
                text: "A"
                color: "#c8c8c8"
                font.pixelSize: 12
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            MouseArea {
                anchors.fill: parent
                onClicked: popup.choose(-1)
            }
        }
        Repeater {
            model: popup.colors || []
            delegate: Rectangle {
                required property int index
                required property var modelData
                objectName: "color_cell_" + index
                x: 6 + (index + 1) * 30
                y: 6
                width: 26
                height: 26
                color: modelData
                border.color: "#ffffff"
                border.width: popup.selected_index === index ? 2 : 0
                MouseArea {
                    anchors.fill: parent
                    onClicked: popup.choose(parent.index)
                }
            }
        }
    }
}
