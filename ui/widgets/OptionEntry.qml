import QtQuick

// One option of an OptionGroup.
Item {
    id: root

    property string text: ""
    property bool checked: false

    signal clicked()

    implicitWidth: 60
    implicitHeight: 30

    MouseArea {
        anchors.fill: parent
        onClicked: root.clicked()
    }
    Rectangle {
        anchors.fill: parent
        color: root.checked ? "#0a64ff" : "#282828"
        border.width: 1
        border.color: "#646464"
    }
    Text {
        anchors.fill: parent
        text: root.text
        textFormat: Text.PlainText
        color: Theme.text_color
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
