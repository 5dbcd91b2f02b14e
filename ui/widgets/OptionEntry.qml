import QtQuick

// One button of an OptionGroup: amber while it stands for the group's value, dark red otherwise.
// It is as large as its label; the group gives it at least 60 x 25 px.
Item {
    id: root

    property string text: ""
    property bool checked: false

    signal clicked()

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.checkable: true
    Accessible.checked: checked
    Accessible.onPressAction: root.clicked()

    readonly property real text_width: Math.ceil(label.implicitWidth)
    readonly property real text_height: Math.ceil(label.implicitHeight)

    implicitWidth: text_width
    implicitHeight: text_height

    MouseArea {
        anchors.fill: parent
        onClicked: root.clicked()
    }
    Rectangle {
        objectName: "face"
        anchors.fill: parent
        color: root.checked ? "#3d2f10" : "#320000"
        border.width: 2
        border.color: root.checked ? "#f5be41" : "#c80000"
    }
    Text {
        id: label
        objectName: "label"
        x: (root.width - width) / 2
        y: (root.height - height) / 2
        text: root.text
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: "#c8c8c8"
    }
}
