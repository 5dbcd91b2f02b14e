import QtQuick
import Nembra.Ui

// A small captionless button at the end of an argument row (the text / expression toggle, the
// remove button): a glyph in a 16 px box, centred in the row, with a tooltip after a 500 ms rest.
Item {
    id: root

    property string glyph: ""
    property int glyph_size: 12
    property bool glyph_bold: false
    property color glyph_colour: "#9a9a9a"
    property color hover_glyph_colour: glyph_colour
    property real radius: 3
    property bool bordered: false
    property color idle_background: "transparent"
    property color hover_background: "transparent"
    property color pressed_background: "transparent"
    property string tooltip_text: ""
    readonly property bool hovered: touch.containsMouse
    // Made while the pointer is over the button: a card holds many buttons, each tooltip a timer.
    readonly property var tooltip: tip_slot.item
    signal clicked()

    Rectangle {
        id: box
        y: (root.height - 16) / 2
        width: root.width
        height: 16
        radius: root.radius
        border.width: root.bordered ? 1 : 0
        border.color: touch.containsMouse ? "#777777" : "#4a4a4a"
        color: touch.pressed ? root.pressed_background : touch.containsMouse ? root.hover_background
                                                                              : root.idle_background

        Text {
            x: (box.width - width) / 2
            y: (16 - height) / 2
            width: Math.ceil(implicitWidth)
            height: Math.ceil(implicitHeight)
            text: root.glyph
            textFormat: Text.PlainText
            font.pixelSize: root.glyph_size
            font.bold: root.glyph_bold
            color: touch.containsMouse ? root.hover_glyph_colour : root.glyph_colour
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
}
