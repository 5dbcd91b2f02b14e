import QtQuick
import Nembra.Ui

// The area every page lays its rows in, as wide as the page: scrolled by the wheel and the bars
// (not by dragging), each bar in view while the rows are taller or wider than the area. A page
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

    // Each bar is there, faintly, while the rows are taller or wider than the area, and the wheel
    // over the area scrolls along it.
    ScrollBar {
        id: bar
        objectName: "vertical_bar"
        x: root.width - width
        width: 14
        height: root.height - (sideways_bar.visible ? 14 : 0)
        visible: needed
        view: root.view
        shown_at_rest: true
    }

    // Rows wider than the area (content_min_width) scroll sideways by this bar too.
    ScrollBar {
        id: sideways_bar
        objectName: "horizontal_bar"
        orientation: Qt.Horizontal
        y: root.height - height
        width: root.width
        height: 14
        visible: needed
        view: root.view
        shown_at_rest: true
    }
}
