import QtQuick
import "WidgetMath.js" as WidgetMath

// Shows whether the show is on air: lit in its accent colour with a pulsing border while live,
// grey while not. A click only raises
// clicked: the owner decides what live becomes.
Item {
    id: root

    property bool live: false
    property color accent_color: "transparent"
    property url icon: ""
    property int icon_fit: Image.Stretch
    // Animation time in ms; driven by the built-in clock unless a test or owner sets animate false.
    property real animation_time: 0
    property bool animate: true

    signal clicked()

    // Which state the show is in, for the tooltip and assistive technology.
    readonly property string state_text: live ? "On air: timecode is sent. Click to go off air."
                                              : "Off air: timecode is not sent. Click to go on air."

    // Off air the toggle is grey; on air its label and icon take the accent at full strength over
    // a frame tinted with it, and only the border pulses: the live state must read brighter than
    // the idle one at every moment of the pulse.
    property color off_color: "#6e6e6e"
    readonly property color lit_color: live ? accent_color : off_color
    readonly property color effective_accent: live
        ? WidgetMath.darken(Qt, accent_color, WidgetMath.pulse_factor(animation_time))
        : off_color
    readonly property color fill_color: live ? WidgetMath.darken(Qt, accent_color, 2) : "#1e1e1e"

    NumberAnimation {
        target: root
        property: "animation_time"
        from: 0
        to: 1000
        duration: 1000
        loops: Animation.Infinite
        running: root.live && root.animate
    }

    MouseArea {
        id: area
        anchors.fill: parent
        onClicked: root.clicked()
    }
    HoverTooltip {
        objectName: "state_tooltip"
        anchors.fill: parent
        text: root.state_text
        plain_text: true
    }

    Rectangle {
        objectName: "frame"
        anchors.fill: parent
        color: area.pressed ? "#323232" : root.fill_color
        border.width: 3
        border.color: root.effective_accent

        // Icon and label as one group, centred inside the 6 px padding.
        Item {
            id: group
            readonly property real side: root.height * 0.6
            width: side + 8 + label.implicitWidth
            height: root.height - 12
            x: Math.max(6, (root.width - width) / 2)
            y: 6
            TintedIcon {
                objectName: "icon"
                y: (group.height - height) / 2
                width: group.side
                height: group.side
                source: root.icon
                tint: root.lit_color
                fill_mode: root.icon_fit
                Accessible.role: Accessible.Graphic
                Accessible.name: ""
            }
            Text {
                id: label
                objectName: "label"
                x: group.side + 8
                width: implicitWidth
                height: group.height
                text: "On Air"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.description: root.state_text
                font.weight: 800
                color: root.lit_color
                verticalAlignment: Text.AlignVCenter
            }
        }
    }
}
