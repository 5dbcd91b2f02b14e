import QtQuick

// One channel of one source in the routing matrix: green while the source plays there.
Rectangle {
    id: root

    property bool active: false
    property string name: ""

    signal toggled()

    color: active ? "#287828" : "#323232"
    border.width: 1
    border.color: "#505050"

    Accessible.role: Accessible.CheckBox
    Accessible.name: name
    Accessible.checkable: true
    Accessible.checked: active
    Accessible.onToggleAction: root.toggled()
    Accessible.onPressAction: root.toggled()

    MouseArea {
        anchors.fill: parent
        onClicked: root.toggled()
    }
}
