import QtQuick
import QtTest
import Nembra.Ui

Item {
    id: window
    width: 400
    height: 400

    ListView {
        id: list
        width: 200
        height: 250
        model: 40
        delegate: Rectangle { width: 200; height: 25; color: index % 2 ? "#333" : "#444" }
    }
    ScrollBar {
        id: bar
        width: 200
        height: 250
        content_length: list.contentHeight
        viewport_length: list.height
        onScroll_offsetChanged: list.contentY = -scroll_offset
    }
    Binding { target: bar; property: "scroll_offset"; value: -list.contentY }
    ScrollBar { id: fitting; x: 250; width: 14; height: 100; content_length: 100; viewport_length: 100 }

    Flickable {
        id: wide
        y: 300
        width: 250
        height: 80
        contentWidth: 1000
        contentHeight: 80
    }
    ScrollBar {
        id: sideways
        orientation: Qt.Horizontal
        y: 300
        width: 250
        height: 80
        content_length: wide.contentWidth
        viewport_length: wide.width
        onScroll_offsetChanged: wide.contentX = -scroll_offset
    }
    Binding { target: sideways; property: "scroll_offset"; value: -wide.contentX }

    TestCase {
        name: "ScrollBar"
        when: windowShown

        function init() {
            list.contentY = 0
            mouseMove(window, 390, 390)
        }

        function thumb() {
            return findChild(bar, "thumb")
        }

        function test_list_offset_moves_the_thumb() {
            compare(bar.thumb_length, 62.5)
            list.contentY = 375
            compare(bar.scroll_offset, -375)
            compare(bar.thumb_position, 93.75)
            list.contentY = 750
            compare(bar.thumb_position + bar.thumb_length, 250)
        }

        function test_press_on_track_centres_thumb_and_drag_continues() {
            mousePress(bar, 195, 200)
            // thumb centred on the pointer: top at 200 - 31.25, limited to the travel of 187.5
            compare(bar.thumb_position, 168.75)
            compare(list.contentY, 675)
            mouseMove(bar, 195, 100)
            compare(bar.thumb_position, 68.75)
            mouseMove(bar, 195, -400)
            compare(bar.thumb_position, 0)
            compare(list.contentY, 0)
            mouseMove(bar, 195, 900)
            compare(bar.thumb_position, 187.5)
            compare(list.contentY, 750)
            mouseRelease(bar, 195, 900)
        }

        function test_press_on_thumb_does_not_move_it() {
            list.contentY = 375
            mousePress(bar, 195, 100)
            compare(bar.grab_offset, 100 - 93.75)
            compare(list.contentY, 375)
            mouseMove(bar, 195, 110)
            compare(bar.thumb_position, 103.75)
            mouseRelease(bar, 195, 110)
        }

        // Along the bottom edge: the thumb and the pointer work on x, the strip is the bottom 14 px.
        function test_horizontal_bar_follows_and_carries_the_offset() {
            wide.contentX = 0
            const t = findChild(sideways, "thumb")
            compare([t.x, t.y + t.height <= sideways.height, t.width], [0, true, 62.5])
            wide.contentX = 375
            compare(t.x, 93.75)
            mousePress(sideways, 200, 75)  // on the track: centres the thumb there
            compare(sideways.thumb_position, 168.75)
            compare(wide.contentX, 675)
            mouseMove(sideways, 100, 75)
            compare(wide.contentX, 275)
            mouseRelease(sideways, 100, 75)
            mousePress(sideways, 200, 30)  // above the strip: not the bar's
            compare(wide.contentX, 275)
            mouseRelease(sideways, 200, 30)
        }

        function test_presses_left_of_the_strip_reach_the_list() {
            mousePress(bar, 100, 200)
            compare(list.contentY, 0)
            mouseRelease(bar, 100, 200)
        }

        function test_hover_widens_and_shows_the_thumb() {
            bar.recently_scrolled = false
            const layer = thumb().parent
            compare(layer.opacity, 0)
            mouseMove(bar, 195, 200)
            compare(bar.hovered, true)
            tryCompare(thumb(), "width", 9, 500)
            tryCompare(layer, "opacity", 0.85, 600)
            mousePress(bar, 195, 10)
            compare(String(thumb().color), "#e6e6e6")
            mouseRelease(bar, 195, 10)
            mouseMove(window, 390, 390)
            compare(bar.hovered, false)
            tryCompare(layer, "opacity", 0, 600)
        }

        function test_scrolling_reveals_then_hides() {
            bar.recently_scrolled = false
            list.contentY = 25
            compare(bar.recently_scrolled, true)
            tryCompare(bar, "recently_scrolled", false, 1500)
        }

        function test_content_that_fits_has_no_thumb_and_no_pointer_area() {
            compare(fitting.needed, false)
            compare(findChild(fitting, "thumb"), null)
            compare(findChild(fitting, "hit_strip").enabled, false)
        }
    }
}
