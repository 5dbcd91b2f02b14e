import QtQuick

// One row of a MenuButton's popup: icon cell and title; lighter while the pointer is over it.
Item {
    id: root

    property var entry: ({ icon: "", id: 0, title: "" })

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
                x: 12
                y: 0
                width: 18
                height: 18
                source: root.entry && root.entry.icon ? root.entry.icon : ""
            }
            Text {
                x: 40
                width: Math.max(0, parent.width - 52)
                height: 36
                text: root.entry ? root.entry.title : ""
                textFormat: Text.PlainText
                font.pixelSize: 14
                color: "#ffffff"
                verticalAlignment: Text.AlignVCenter
            }
        }
    }
}
