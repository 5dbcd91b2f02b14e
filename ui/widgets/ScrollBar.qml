import QtQuick
import "WidgetMath.js" as WidgetMath

// Thin overlay scroll bar for a list's offset (0 at the start, negative when scrolled down or
// right): along the right edge, or with `orientation: Qt.Horizontal` along the bottom edge. The
// thumb shows while the pointer is on the bar and for a moment after the list scrolls; with
// shown_at_rest it stays faintly in view whenever the list has more than fits, for lists whose
// last whole row would otherwise look like their end. A press on the track centres the thumb on
// the pointer, a drag carries the thumb.
// Given its `view` (a Flickable or ListView), the bar reads the view's sizes and offset itself,
// a drag moves the view, and the wheel over the view scrolls it as the desktop does: `line` px a
// line, the platform's lines a notch. The view's offset is only ever written by the drag or the
// wheel, never back from the bar's own reading, so a flick or a wheel turn runs undisturbed.
// Without a view the owner feeds the three lengths and follows scroll_offset itself.
Item {
    id: root

    property Flickable view: null
    // One line of the view's content (a list sets its row height), for the wheel.
    property real line: 24
    property real content_length: view ? (horizontal ? view.contentWidth : view.contentHeight) : 0
    property real viewport_length: view ? (horizontal ? view.width : view.height) : 0
    property real scroll_offset: view ? (horizontal ? view.originX - view.contentX : view.originY - view.contentY) : 0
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
        const offset = WidgetMath.offset_for_thumb(content_length, viewport_length, p)
        if (!view)
            scroll_offset = offset
        else if (horizontal)
            view.contentX = view.originX - offset
        else
            view.contentY = view.originY - offset
    }

    // The view's first and last offsets along this bar, as its contentX / contentY.
    function view_start() {
        return horizontal ? view.originX - view.leftMargin : view.originY - view.topMargin
    }
    function view_end() {
        return horizontal ? view.originX + view.contentWidth + view.rightMargin - view.width
                          : view.originY + view.contentHeight + view.bottomMargin - view.height
    }

    // Moves the view by one wheel event; false when it takes no part along this bar (the event
    // then goes on to what lies below, such as an outer list).
    function wheel_scroll(wheel) {
        if (!view || !needed)
            return false
        let pixel = horizontal ? wheel.pixelDelta.x : wheel.pixelDelta.y
        let angle = horizontal ? wheel.angleDelta.x : wheel.angleDelta.y
        // A list that only scrolls sideways takes the ordinary wheel sideways.
        if (horizontal && pixel === 0 && angle === 0
                && !WidgetMath.scroll_needed(view.contentHeight, view.height)) {
            pixel = wheel.pixelDelta.y
            angle = wheel.angleDelta.y
        }
        if (pixel === 0 && angle === 0)
            return false
        const distance = WidgetMath.wheel_distance(pixel, angle, Qt.styleHints.wheelScrollLines, line)
        const now = horizontal ? view.contentX : view.contentY
        const next = WidgetMath.wheel_position(now, distance, view_start(), view_end())
        if (horizontal)
            view.contentX = next
        else
            view.contentY = next
        return true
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

    // The wheel over the view: an area laid under the view's content (the view itself would take
    // the wheel first as a flick of its own), so what the rows hold (a field, an inner list) gets
    // the wheel first and lets it pass when it has no use for it.
    MouseArea {
        objectName: "wheel_area"
        parent: root.view ? root.view.contentItem : null
        enabled: root.view !== null
        x: root.view ? root.view.originX : 0
        y: root.view ? root.view.originY : 0
        width: root.view ? Math.max(root.view.contentWidth, root.view.width) : 0
        height: root.view ? Math.max(root.view.contentHeight, root.view.height) : 0
        z: -1
        acceptedButtons: Qt.NoButton
        onWheel: (wheel) => { wheel.accepted = root.wheel_scroll(wheel) }
    }
}
