import QtQuick

// The picker's "AM" / "PM" choice; the highlight follows `is_pm`, a click reports the half clicked.
Rectangle {
    id: root

    property bool is_pm: false

    signal period_selected(bool pm)

    width: 60
    height: 30
    color: "#1e1e1e"
    border.width: 1
    border.color: "#3c3c3c"
    radius: 3

    Row {
        anchors.fill: parent
        Repeater {
            model: [false, true]
            MouseArea {
                id: half
                required property bool modelData
                objectName: modelData ? "pm_half" : "am_half"
                width: root.width / 2
                height: root.height
                onClicked: root.period_selected(modelData)

                Rectangle {
                    anchors.fill: parent
                    radius: 3
                    color: root.is_pm === half.modelData ? "#daaf37" : "transparent"
                    Text {
                        anchors.centerIn: parent
                        text: half.modelData ? "PM" : "AM"
                        color: "#ffffff"
                        font.pixelSize: 12
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }
        }
    }
}
