import QtQuick
import QtQuick.Layouts
import Nembra.Ui

// A 72 px square choice: a small caption over a big label; darker while pressed.
MouseArea {
    id: root

    property string caption: ""
    property string label: ""
    property color fill_color: "#505050"

    width: 72
    height: 72
    cursorShape: Qt.PointingHandCursor
    acceptedButtons: Qt.LeftButton

    Rectangle {
        objectName: "square"
        anchors.fill: parent
        color: root.pressed ? WidgetMath.darken(Qt, root.fill_color, 0.2) : root.fill_color

        ColumnLayout {
            anchors.centerIn: parent
            width: parent.width
            spacing: 2
            Text {
                visible: root.caption !== ""
                Layout.fillWidth: true
                Layout.preferredHeight: Math.ceil(implicitHeight)
                text: root.caption
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: Theme.text_color
                horizontalAlignment: Text.AlignHCenter
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                objectName: "label"
                Layout.fillWidth: true
                Layout.preferredHeight: Math.ceil(implicitHeight)
                text: root.label
                textFormat: Text.PlainText
                font.pixelSize: root.caption === "" ? 20 : 28
                color: Theme.text_color
                horizontalAlignment: Text.AlignHCenter
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }
}
