import QtQuick
import Nembra.Ui

// The deck's timecode; a right press switches it between elapsed and remaining time.
Item {
    id: root

    property var bridge: null
    property int deck_number: 0
    property string timecode: "00:00:00:00"
    property real timecode_width: 130
    // Below 1 the digits shrink with a smaller window, so the whole timecode stays in its cell.
    property real text_scale: 1

    implicitWidth: Math.ceil(timecode_text.implicitWidth * text_scale)
    implicitHeight: Math.ceil(timecode_text.implicitHeight * text_scale)

    TimecodeText {
        id: timecode_text
        objectName: "timecode_text"
        x: (root.width - width) / 2
        y: (root.height - height) / 2
        width: root.timecode_width
        height: implicitHeight
        scale: root.text_scale
        text: root.timecode
    }
    MouseArea {
        objectName: "flag_area"
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        onPressed: if (root.bridge) root.bridge.toggle_deck_flag(root.deck_number)
    }
    HoverTooltip {
        objectName: "timecode_tooltip"
        anchors.fill: parent
        text: "**Right-click** to change the time display (elapsed / remaining)."
    }
}
