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
    // The fill fades to a new colour; an owner that changes `background` step by step itself
    // (a pulse) turns this off, so every step is one frame rather than a fade at display rate.
    property bool fades: true

    signal clicked()
    signal right_clicked()

    readonly property bool has_icon: icon_part.has_image
    readonly property bool has_trailing_icon: trailing_part.has_image
    readonly property bool pressed: area.pressed

    implicitWidth: has_icon || has_trailing_icon ? row_width : label_width
    implicitHeight: 30

    TextMetrics { id: label_metrics; font.pixelSize: 15; text: root.text }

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
        id: face
        objectName: "face"
        anchors.fill: parent
        color: area.pressed ? WidgetMath.darken(Qt, root.background, 1.0) : root.background
        border.width: 2
        border.color: "#646464"
        Behavior on color { enabled: root.fades; ColorAnimation { duration: AnimationPresets.button_press } }
    }

    // Centred inside the frame with a little air: a button narrower than its words shrinks them
    // as far as they still read at a glance (10 px), and only then cuts them with "…".
    Text {
        objectName: "label"
        visible: !root.has_icon && !root.has_trailing_icon
        x: 4
        width: Math.max(0, parent.width - 8)
        height: 30
        anchors.verticalCenter: parent.verticalCenter
        text: root.text
        textFormat: Text.PlainText
        font.pixelSize: 15
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 10
        elide: Text.ElideRight
        color: Theme.text_color
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: root.text
    }

    // Icon cells are 15 px wide with 8 px between neighbours; the row is centred as a whole.
    readonly property real label_width: Math.ceil(label_metrics.advanceWidth)
    readonly property int cell_count: (has_icon ? 1 : 0) + 1 + (has_trailing_icon ? 1 : 0)
    readonly property real row_width: (has_icon ? 15 : 0) + label_width + (has_trailing_icon ? 15 : 0)
                                      + 8 * (cell_count - 1)

    Item {
        objectName: "icon_row"
        visible: root.has_icon || root.has_trailing_icon
        x: (root.width - width) / 2
        y: (root.height - 30) / 2
        width: root.row_width
        height: 30

        TintedIcon {
            id: icon_part
            visible: root.has_icon
            y: 7.5
            width: 15
            height: 15
            source: root.icon
        }
        Text {
            x: root.has_icon ? 23 : 0
            width: root.label_width
            height: 30
            text: root.text
            textFormat: Text.PlainText
            font.pixelSize: 15
            color: Theme.text_color
            verticalAlignment: Text.AlignVCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: root.text
        }
        TintedIcon {
            id: trailing_part
            visible: root.has_trailing_icon
            x: root.row_width - 15
            y: 7.5
            width: 15
            height: 15
            source: root.trailing_icon
        }
    }
}
