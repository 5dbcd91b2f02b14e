import QtQuick
import Nembra.Ui

// The area every page lays its rows in, as wide as the page: scrolled by the wheel and the bars
// (not by dragging), each bar there while the rows are taller or wider than the area. A page
// opens at its top, since each page is made anew when its tab is chosen.
Item {
    id: root

    // The page's rows go into `body`, whose height is the rows' height.
    default property alias content: body.data
    readonly property alias body: body
    readonly property real content_height: body.childrenRect.height
    readonly property real scroll_y: view.contentY
    readonly property real scroll_x: view.contentX
    // The scrolled area itself, for a page that adds a sideways bar.
    readonly property alias view: view
    // A page whose rows need a width scrolls sideways (by the wheel) when the area is narrower.
    property real content_min_width: 0

    clip: true

    Flickable {
        id: view
        anchors.fill: parent
        interactive: false
        contentWidth: Math.max(width, root.content_min_width)
        contentHeight: root.content_height
        boundsBehavior: Flickable.StopAtBounds

        Item {
            id: body
            objectName: "body"
            width: view.contentWidth
            height: root.content_height
        }
    }

    WheelHandler {
        target: null
        onWheel: event => {
            const dy = event.pixelDelta.y !== 0 ? event.pixelDelta.y : event.angleDelta.y / 2
            const top = Math.max(0, view.contentHeight - view.height)
            view.contentY = Math.max(0, Math.min(view.contentY - dy, top))
            const dx = event.pixelDelta.x !== 0 ? event.pixelDelta.x : event.angleDelta.x / 2
            const right = Math.max(0, view.contentWidth - view.width)
            view.contentX = Math.max(0, Math.min(view.contentX - dx, right))
        }
    }

    ScrollBar {
        id: bar
        objectName: "vertical_bar"
        x: root.width - width
        width: 14
        height: root.height - (sideways_bar.visible ? 14 : 0)
        visible: needed
        content_length: view.contentHeight
        viewport_length: view.height
        onScroll_offsetChanged: view.contentY = -scroll_offset
    }
    Binding { target: bar; property: "scroll_offset"; value: -view.contentY }

    // Rows wider than the area (content_min_width) scroll sideways by this bar too.
    ScrollBar {
        id: sideways_bar
        objectName: "horizontal_bar"
        orientation: Qt.Horizontal
        y: root.height - height
        width: root.width
        height: 14
        visible: needed
        content_length: view.contentWidth
        viewport_length: view.width
        onScroll_offsetChanged: view.contentX = -scroll_offset
    }
    Binding { target: sideways_bar; property: "scroll_offset"; value: -view.contentX }
}
