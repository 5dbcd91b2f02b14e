import QtQuick
import Nembra.Ui

// The beat-sync box of a cue row: an 18 px box, accent-filled with a tick while checked. A toggle
// (click, Space, Return, the accessibility action) only asks: it raises toggled with the wanted
// state, and `checked` keeps showing what the owner binds, so a refused store leaves no stale tick.
Item {
    id: root

    property bool checked: false

    signal toggled(bool state)

    function toggle() {
        if (!enabled)
            return
        toggled(!checked)
    }

    // Style state, first match wins: 1 disabled, 2 pressed, 3 hovered, 4 checked, 0 idle.
    readonly property int visual_state: !enabled ? 1 : area.pressed ? 2 : area.containsMouse ? 3 : checked ? 4 : 0
    readonly property bool dark: Theme.dark_mode

    function accent_with_alpha(a) {
        const c = Theme.accent
        return Qt.rgba(c.r, c.g, c.b, Math.max(0, Math.min(1, a)))
    }

    readonly property color box_color: {
        if (checked) {
            switch (visual_state) {
            case 1: return dark ? "#29ffffff" : "#38000000"
            case 2: return accent_with_alpha(0.8)
            case 3: return accent_with_alpha(0.9)
            default: return Theme.accent
            }
        }
        switch (visual_state) {
        case 1: return "#00000000"
        case 2: return dark ? "#12ffffff" : "#17000000"
        case 3: return dark ? "#0affffff" : "#0f000000"
        default: return dark ? "#1a000000" : "#05000000"
        }
    }
    readonly property color inner_border_color: visual_state === 1 || visual_state === 2
                                                ? (dark ? "#29ffffff" : "#38000000")
                                                : (dark ? "#99ffffff" : "#99000000")
    readonly property color tick_color: visual_state === 1 ? (dark ? "#87ffffff" : "#ffffffff")
                                      : visual_state === 2 ? (dark ? "#80000000" : "#b3ffffff")
                                      : (dark ? "#ff000000" : "#ffffffff")

    implicitWidth: 18
    implicitHeight: 18
    activeFocusOnTab: true

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            root.toggle()
            event.accepted = true
        } else {
            event.accepted = false
        }
    }

    // The inner border is the box's own border (drawn inside it), none while checked.
    Rectangle {
        objectName: "box"
        y: (root.height - 18) / 2
        width: 18
        height: 18
        radius: 2
        color: root.box_color
        border.width: root.checked ? 0 : 1
        border.color: root.inner_border_color
        Behavior on color { ColorAnimation { duration: 150 } }

        Loader {
            objectName: "tick"
            active: root.checked
            x: 3
            y: (18 - height) / 2
            width: 12
            height: 12 * 8 / 11
            sourceComponent: TintedIcon {
                source: Qt.resolvedUrl("icons/tick.svg")
                tint: root.tick_color
                fill_mode: Image.PreserveAspectFit
                Behavior on tint { ColorAnimation { duration: 150 } }
            }
        }
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onPressed: root.forceActiveFocus(Qt.MouseFocusReason)
        onClicked: root.toggle()
    }

    Loader {
        objectName: "focus_ring"
        active: root.activeFocus && root.enabled
        anchors.fill: parent
        sourceComponent: InsetFrame { border_radius: 4 }
    }

    Accessible.role: Accessible.CheckBox
    Accessible.name: ""
    Accessible.checkable: true
    Accessible.checked: root.checked
    Accessible.onPressAction: root.toggle()
    Accessible.onToggleAction: root.toggle()
}
