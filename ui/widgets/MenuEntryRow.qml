import QtQuick

// One row of a popup menu: icon cell (optional) and title; lighter while the pointer is over it.
Item {
    id: root

    property var entry: ({ icon: "", id: 0, title: "" })

    // Without the icon cell the title starts 12 px in, as the deck panels' menu has it.
    property bool icon_cell: true

    signal clicked()

    readonly property bool hovered: area.containsMouse

    height: 36

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.clicked()

        Rectangle {
            objectName: "background"
            anchors.fill: parent
            color: area.containsMouse ? "#3c3c3c" : "#282828"
            clip: true

            TintedIcon {
                visible: root.icon_cell
                x: 12
                y: 0
                width: 18
                height: 18
                source: root.entry && root.entry.icon ? root.entry.icon : ""
            }
            Text {
                x: root.icon_cell ? 40 : 12
                width: Math.max(0, parent.width - x - 12)
                height: root.height
                text: root.entry ? root.entry.title : ""
                textFormat: Text.PlainText
                font.pixelSize: 14
                color: "#ffffff"
                verticalAlignment: Text.AlignVCenter
            }
        }
    }
}
