import QtQuick
import "WidgetMath.js" as WidgetMath

// Borderless command button: a text label, or a small white icon in its centre when one is set.
Item {
    id: root

    property string text: "Deck"
    property url icon: ""
    property color background: "#1f1f1f"
    property bool toggled: false

    signal clicked()
    signal right_clicked()

    readonly property bool has_icon: icon_part.has_image
    readonly property bool pressed: area.pressed
    // Last pointer position reported by the button's area, in button coordinates.
    readonly property point pointer: Qt.point(area.mouseX, area.mouseY)


    PressArea {
        id: area
        anchors.fill: parent
        onLeft_released: {
            root.toggled = !root.toggled
            root.clicked()
        }
        onRight_released: root.right_clicked()
    }

    Rectangle {
        objectName: "face"
        anchors.fill: parent
        color: area.pressed ? WidgetMath.darken(Qt, root.background, 1.0) : root.background
        Behavior on color { ColorAnimation { duration: AnimationPresets.button_press } }
    }

    TintedIcon {
        id: icon_part
        objectName: "icon_part"
        visible: root.has_icon
        x: (root.width - 16) / 2
        y: (root.height - 16) / 2
        width: 16
        height: 16
        source: root.icon
    }

    Item {
        anchors.fill: parent
        clip: true
        visible: !root.has_icon
        Text {
            objectName: "label_part"
            anchors.fill: parent
            text: root.text
            textFormat: Text.PlainText
            font.pixelSize: 15
            // Narrower than its words: smaller down to a size still read at a glance, then "…".
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 10
            elide: Text.ElideRight
            color: Theme.text_color
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            Accessible.name: root.text
        }
    }
}
