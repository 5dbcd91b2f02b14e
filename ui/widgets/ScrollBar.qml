import QtQuick
import "WidgetMath.js" as WidgetMath

// Thin overlay scroll bar linked both ways to a list's offset (0 at the start, negative when
// scrolled down or right): along the right edge, or with `orientation: Qt.Horizontal` along the
// bottom edge. The thumb shows while the pointer is on the bar and for a moment after the
// list scrolls; with shown_at_rest it stays faintly in view whenever the list has more than fits,
// for lists whose last whole row would otherwise look like their end. A press on the track
// centres the thumb on the pointer, a drag carries the thumb.
// The bar writes scroll_offset itself, so owners feed it with a Binding element (which re-applies
// on every list move) and copy it back to the list in onScroll_offsetChanged.
Item {
    id: root

    property real content_length: 0
    property real viewport_length: 0
    property real scroll_offset: 0
    property bool shown_at_rest: false
    property int orientation: Qt.Vertical
    readonly property bool horizontal: orientation === Qt.Horizontal
    // The thumb's opacity while neither hovered nor just scrolled.
    readonly property real rest_opacity: shown_at_rest ? 0.45 : 0

    readonly property real scroll_range: WidgetMath.scroll_range(content_length, viewport_length)
    readonly property bool needed: WidgetMath.scroll_needed(content_length, viewport_length)
    readonly property real thumb_length: WidgetMath.thumb_length(content_length, viewport_length)
    readonly property real thumb_travel: WidgetMath.thumb_travel(content_length, viewport_length)
    readonly property real thumb_position: WidgetMath.thumb_position(content_length, viewport_length,
                                                                     scroll_offset)
    readonly property bool hovered: area.containsMouse || area.pressed
    readonly property bool pressed: area.pressed
    property bool recently_scrolled: false
    property real grab_offset: 0

    function set_thumb_position(p) {
        scroll_offset = WidgetMath.offset_for_thumb(content_length, viewport_length, p)
    }

    onScroll_offsetChanged: {
        recently_scrolled = true
        if (!hide_timer.running)
            hide_timer.start()
    }

    Timer {
        id: hide_timer
        interval: 800
        onTriggered: root.recently_scrolled = false
    }

    Loader {
        objectName: "thumb_part"
        anchors.fill: parent
        active: root.needed
        sourceComponent: Item {
            opacity: root.hovered || root.recently_scrolled ? 0.85 : root.rest_opacity
            Behavior on opacity { NumberAnimation { duration: 200 } }
            Rectangle {
                objectName: "thumb"
                property real thickness: root.hovered ? 9 : 5
                width: root.horizontal ? root.thumb_length : thickness
                height: root.horizontal ? thickness : root.thumb_length
                x: root.horizontal ? root.thumb_position : root.width - width - 2
                y: root.horizontal ? root.height - height - 2 : root.thumb_position
                radius: thickness / 2
                color: root.pressed ? "#e6e6e6" : "#bebebe"
                Behavior on thickness { NumberAnimation { duration: 100 } }
            }
        }
    }

    MouseArea {
        id: area
        objectName: "hit_strip"
        x: root.horizontal ? 0 : Math.max(0, root.width - 14)
        y: root.horizontal ? Math.max(0, root.height - 14) : 0
        width: root.horizontal ? root.width : Math.min(root.width, 14)
        height: root.horizontal ? Math.min(root.height, 14) : root.height
        enabled: root.needed
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton
        onPressed: (mouse) => {
            const along = root.horizontal ? mouse.x : mouse.y
            if (along >= root.thumb_position && along <= root.thumb_position + root.thumb_length) {
                root.grab_offset = along - root.thumb_position
            } else {
                root.grab_offset = root.thumb_length * 0.5
                root.set_thumb_position(along - root.grab_offset)
            }
        }
        onPositionChanged: (mouse) => {
            if (pressed)
                root.set_thumb_position((root.horizontal ? mouse.x : mouse.y) - root.grab_offset)
        }
        onWheel: (wheel) => { wheel.accepted = false }
    }
}
