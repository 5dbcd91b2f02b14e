import QtQuick
import QtQuick.Controls.Basic
import "WidgetMath.js" as WidgetMath

// Toolbar button with an icon above a label and a small triangle; opens a menu of entries below
// itself and reports the chosen entry's id through activated.
Item {
    id: root

    property string text: "Button"
    property url icon: ""
    // Each entry: { icon: url, id: int, title: string }
    property var entries: []
    property color border_color: "#464646"

    signal activated(int id)

    property var popup: null
    readonly property bool menu_open: popup !== null && popup.opened

    implicitWidth: Math.max(22, label_row.implicitWidth) + 12
    implicitHeight: 6 + 22 + 2 + label_row.implicitHeight + 6

    function open_menu() {
        WidgetMath.reopen(root, "popup", menu_component)
    }

    function choose(id) {
        root.activated(id)
        WidgetMath.close_remembered(root, "popup")
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.open_menu()
    }

    Rectangle {
        objectName: "face"
        anchors.fill: parent
        clip: true
        border.width: 2
        border.color: root.border_color
        color: area.containsMouse ? WidgetMath.brighten(Qt, "#232323", 0.15)
             : area.pressed ? WidgetMath.darken(Qt, "#232323", 1.2)
             : "#232323"
        Behavior on color { ColorAnimation { duration: AnimationPresets.button_press } }

        Column {
            anchors.centerIn: parent
            spacing: 2
            TintedIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 22
                height: 22
                source: root.icon
                Accessible.role: Accessible.Graphic
                Accessible.name: ""
            }
            Row {
                id: label_row
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 4
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.text
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    color: "#ffffff"
                }
                Canvas {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 8
                    height: 4
                    onPaint: {
                        const ctx = getContext("2d")
                        ctx.reset()
                        ctx.fillStyle = "#ffffff"
                        ctx.beginPath()
                        ctx.moveTo(0, 0)
                        ctx.lineTo(4, 4)
                        ctx.lineTo(8, 0)
                        ctx.closePath()
                        ctx.fill()
                    }
                }
            }
        }
    }

    Component {
        id: menu_component
        Popup {
            id: menu
            objectName: "menu_popup"
            x: 0
            y: root.height + 4
            width: Math.max(root.width, 200)
            height: root.entries.length * 36
            padding: 0
            closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
            onClosed: destroy()
            background: Rectangle {
                color: "#1e1e1e"
                border.width: 1
                border.color: "#464646"
                radius: 4
            }
            // Rows are clipped one pixel inside the rounded border, which is drawn over them, so
            // neither the border nor the corners are painted over.
            contentItem: Item {
                Item {
                    x: 1
                    y: 1
                    width: Math.max(0, parent.width - 2)
                    height: Math.max(0, parent.height - 2)
                    clip: true
                    Repeater {
                        model: root.entries
                        MenuEntryRow {
                            required property var modelData
                            required property int index
                            x: -1
                            y: index * 36 - 1
                            width: menu.width
                            entry: modelData
                            onClicked: root.choose(modelData.id)
                        }
                    }
                }
                Rectangle {
                    objectName: "menu_border"
                    anchors.fill: parent
                    color: "transparent"
                    border.width: 1
                    border.color: "#464646"
                    radius: 4
                }
            }
        }
    }
}
