import QtQuick

// One row of a Dropdown's option list: check cell and text, lighter while highlighted (under the
// pointer unless the list says otherwise).
Item {
    id: root

    property string text: "Option"
    property bool checked: false
    readonly property bool hovered: area.containsMouse
    property bool highlighted: hovered

    signal clicked()

    Accessible.role: Accessible.ListItem
    Accessible.name: text
    Accessible.selectable: true
    Accessible.selected: checked
    Accessible.onPressAction: root.clicked()

    height: 30

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.clicked()
    }
    Rectangle {
        objectName: "background"
        anchors.fill: parent
        color: root.highlighted ? "#464646" : "#323232"
        clip: true

        Item {
            x: 5
            width: 14
            height: 30
            Image {
                objectName: "check"
                y: 8
                width: 14
                height: 14
                visible: root.checked
                source: "qrc:/qt/qml/Nembra/Ui/icons/check.svg"
                sourceSize.width: 28
                sourceSize.height: 28
            }
        }
        Text {
            x: 24
            width: Math.max(0, root.width - 24)
            height: 30
            text: root.text
            Accessible.role: Accessible.StaticText
            Accessible.name: root.text
            textFormat: Text.PlainText
            color: Theme.text_color
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
    }
}
