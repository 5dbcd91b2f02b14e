import QtQuick
import QtQuick.Controls.Basic
import "WidgetMath.js" as WidgetMath

// Shows a tooltip bubble 8 px below the pointer once it has rested over the parent for `delay` ms,
// follows the pointer while shown and hides when the pointer leaves. Clicks pass through to what
// lies below.
MouseArea {
    id: root

    property string text: ""
    property int delay: 500
    property bool plain_text: false
    // Wider texts wrap at this width; 0 keeps them on one line.
    property real max_width: 0
    // A row's help: wraps at `max_width` (320 px at the window's scale unless set) and, like the
    // bubble, is not offered to assistive technology, since the label it explains already is.
    property bool help: false
    readonly property real wrap_width: max_width > 0 ? max_width
        : (help ? 320 * WidgetMath.window_scale(Window.window) : 0)

    readonly property bool shown: tip !== null
    property var tip: null
    // A text of blanks and line breaks only is no tip: an empty bubble under a resting pointer
    // tells a person nothing.
    readonly property bool has_text: text.trim().length > 0

    hoverEnabled: true
    acceptedButtons: Qt.NoButton

    function show_tip() {
        if (has_text)
            WidgetMath.reopen(root, "tip", tip_component)
    }

    function hide_tip() {
        WidgetMath.close_remembered(root, "tip")
    }

    onContainsMouseChanged: {
        if (containsMouse) {
            if (delay <= 0)
                show_tip()
            else
                rest_timer.restart()
        } else {
            rest_timer.stop()
            hide_tip()
        }
    }
    onHas_textChanged: if (!has_text) hide_tip()
    onPositionChanged: {
        if (!shown && containsMouse && delay > 0)
            rest_timer.restart()
    }
    Component.onDestruction: hide_tip()

    Timer {
        id: rest_timer
        interval: Math.max(1, root.delay)
        onTriggered: if (root.containsMouse) root.show_tip()
    }

    Component {
        id: tip_component
        Popup {
            objectName: "tooltip_popup"
            x: root.mouseX
            y: root.mouseY + 8
            // Kept inside the window near its edges.
            margins: 0
            padding: 0
            closePolicy: Popup.NoAutoClose
            width: contentItem.implicitWidth
            height: contentItem.implicitHeight
            onClosed: destroy()
            background: null
            contentItem: TooltipBubble {
                text: root.text
                plain_text: root.plain_text
                max_width: root.wrap_width
                Accessible.ignored: root.help
            }
        }
    }
}
