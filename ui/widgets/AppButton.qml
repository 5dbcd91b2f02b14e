import QtQuick
import "WidgetMath.js" as WidgetMath

// The standard push button: grey border, dark fill that darkens while held, centred label with
// optional leading and trailing icons.
Item {
    id: root

    property string text: "Deck"
    property url icon: ""
    property url trailing_icon: ""
    property color background: "#1f1f1f"
    property bool toggled: false

    signal clicked()
    signal right_clicked()

    readonly property bool has_icon: icon_probe.implicitWidth > 0
    readonly property bool has_trailing_icon: trailing_probe.implicitWidth > 0
    readonly property bool pressed: area.pressed

    implicitWidth: label_metrics.advanceWidth
                   + (has_icon || has_trailing_icon
                      ? (has_icon ? 23 : 0) + (has_trailing_icon ? 23 : 0) : 0)
    implicitHeight: 30

    Image { id: icon_probe; source: root.icon; visible: false }
    Image { id: trailing_probe; source: root.trailing_icon; visible: false }
    TextMetrics { id: label_metrics; font.pixelSize: 15; text: root.text }

    MouseArea {
        id: area
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onReleased: (mouse) => {
            if (mouse.button === Qt.LeftButton) {
                root.toggled = !root.toggled
                root.clicked()
            } else if (mouse.button === Qt.RightButton) {
                root.right_clicked()
            }
        }
    }

    Rectangle {
        id: face
        objectName: "face"
        anchors.fill: parent
        color: area.pressed ? WidgetMath.darken(Qt, root.background, 1.0) : root.background
        border.width: 2
        border.color: "#646464"
        Behavior on color { ColorAnimation { duration: 50 } }
    }

    Text {
        objectName: "label"
        visible: !root.has_icon && !root.has_trailing_icon
        width: parent.width
        height: 30
        anchors.verticalCenter: parent.verticalCenter
        text: root.text
        textFormat: Text.PlainText
        font.pixelSize: 15
        color: Theme.text_color
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: root.text
    }

    Row {
        objectName: "icon_row"
        visible: root.has_icon || root.has_trailing_icon
        anchors.centerIn: parent
        spacing: 8
        height: 30

        Item {
            visible: root.has_icon
            width: 15
            height: 30
            TintedIcon { y: 7.5; width: 15; height: 15; source: root.icon; tint: "#ffffff" }
        }
        Text {
            height: 30
            width: Math.ceil(label_metrics.advanceWidth)
            text: root.text
            textFormat: Text.PlainText
            font.pixelSize: 15
            color: Theme.text_color
            verticalAlignment: Text.AlignVCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: root.text
        }
        Item {
            visible: root.has_trailing_icon
            width: 15
            height: 30
            TintedIcon { y: 7.5; width: 15; height: 15; source: root.trailing_icon; tint: "#ffffff" }
        }
    }
}
