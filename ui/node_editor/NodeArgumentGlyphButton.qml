import QtQuick
import Nembra.Ui

// A small captionless button at the end of an argument row: the text / expression toggle (framed)
// or the remove button (round, red under the pointer); a glyph in a 16 px high box, with a tooltip
// after a 500 ms rest. A card holds many of them, so each is three items and its tooltip is made
// only under the pointer.
Rectangle {
    id: root

    property bool removes: false
    property alias glyph: label.text
    property color glyph_colour: "#9a9a9a"
    property string tooltip_text: ""
    readonly property var tooltip: tip_slot.item
    signal clicked()

    height: 16
    radius: removes ? 8 : 3
    border.width: removes ? 0 : 1
    border.color: touch.containsMouse ? "#777777" : "#4a4a4a"
    color: touch.pressed ? (removes ? "#6a2c2c" : "#4a4a4a")
                         : touch.containsMouse ? (removes ? "#4a2a2a" : "#3a3a3a")
                                               : (removes ? "transparent" : "#2a2a2a")

    Text {
        id: label
        width: root.width
        height: 16
        textFormat: Text.PlainText
        font.pixelSize: root.removes ? 13 : 12
        font.bold: !root.removes
        color: root.removes && touch.containsMouse ? "#ff7b7b" : root.glyph_colour
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        renderType: Text.QtRendering
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    MouseArea {
        id: touch
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()

        Loader {
            id: tip_slot
            anchors.fill: parent
            active: touch.containsMouse
            sourceComponent: HoverTooltip {
                text: root.tooltip_text
            }
        }
    }
}
