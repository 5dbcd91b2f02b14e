import QtQuick

// Push button showing one image, grey-tinted, as wide as the button with its aspect ratio kept.
Item {
    id: root

    property url icon: ""
    property bool toggled: false

    signal clicked()
    signal right_clicked()

    PressArea {
        anchors.fill: parent
        onLeft_released: {
            root.toggled = !root.toggled
            root.clicked()
        }
        onRight_released: root.right_clicked()
    }
    Rectangle {
        anchors.fill: parent
        color: "transparent"
        border.width: 2
        border.color: "#646464"
    }
    TintedIcon {
        anchors.centerIn: parent
        width: parent.width
        height: parent.height
        source: root.icon
        tint: "#969696"
        fill_mode: Image.PreserveAspectFit
    }
}
