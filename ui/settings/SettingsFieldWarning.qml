import QtQuick
import Nembra.Ui

// The line under a field that tells what Apply will do with its text; takes no room while there
// is nothing to say.
Item {
    id: root

    property alias text: label.text
    readonly property bool needed: label.text !== ""
    readonly property alias font: label.font
    property real size: 11
    property color colour: "#f5be41"

    visible: needed
    implicitHeight: needed ? label.implicitHeight : 0
    height: implicitHeight

    Text {
        id: label
        width: root.width
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font.pixelSize: SettingsMath.legible(root.size * WidgetMath.window_scale(root.Window.window))
        color: root.colour
    }
}
