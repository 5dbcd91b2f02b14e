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
        view: list
        line: 25
    }
    ScrollBar { id: fitting; x: 250; width: 14; height: 100; content_length: 100; viewport_length: 100 }
    // A bar on its own: its owner reads scroll_offset.
    ScrollBar { id: lone; x: 280; width: 14; height: 100; content_length: 400; viewport_length: 100 }

    // A short list inside a tall one: the wheel over the inner list, which has nothing to scroll,
    // scrolls the outer one.
    Flickable {
        id: outer
        x: 210
        y: 110
        width: 150
        height: 150
        contentHeight: 600
        Flickable {
            id: inner
            width: 150
            height: 100
            contentHeight: 60
        }
    }
    ScrollBar { id: outer_bar; x: 210; y: 110; width: 150; height: 150; view: outer }
    ScrollBar { id: inner_bar; x: 210; y: 110; width: 150; height: 100; view: inner }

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
        view: wide
    }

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
            tryCompare(layer, "opacity", 0, 600)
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

        // A flick runs on after the pointer lets go, the bar following it: nothing the bar does
        // writes the offset back and stops it.
        function test_a_flick_runs_on_and_the_bar_follows() {
            list.flick(0, -1500)
            tryVerify(() => list.contentY > 100, 1000, "the flick stopped at " + list.contentY)
            tryCompare(list, "moving", false, 3000)
            compare(bar.scroll_offset, -list.contentY)
            verify(bar.thumb_position > 0)
        }

        // A notch moves three lines of the bar's `line` (the desktop's lines a notch), down or
        // up, and stops at either end.
        function test_wheel_notches_move_three_lines() {
            const step = Qt.styleHints.wheelScrollLines * 25
            mouseWheel(list, 100, 100, 0, -120)
            compare(list.contentY, step)
            mouseWheel(list, 100, 100, 0, -240)
            compare(list.contentY, 3 * step)
            compare(bar.scroll_offset, -3 * step)
            mouseWheel(list, 100, 100, 0, 120)
            compare(list.contentY, 2 * step)
            for (let i = 0; i < 20; ++i)
                mouseWheel(list, 100, 100, 0, -120)
            compare(list.contentY, 750)
            mouseWheel(list, 100, 100, 0, 2400)
            compare(list.contentY, 0)
            // Over the bar's strip the wheel still reaches the list.
            mouseWheel(bar, 195, 100, 0, -120)
            compare(list.contentY, step)
        }

        function test_sideways_wheel_scrolls_a_list_that_only_scrolls_sideways() {
            wide.contentX = 0
            mouseWheel(wide, 100, 40, 0, -120)
            compare(wide.contentX, Qt.styleHints.wheelScrollLines * 24)
            mouseWheel(wide, 100, 40, 120, 0)
            compare(wide.contentX, 0)
        }

        function test_wheel_over_a_list_with_nothing_to_scroll_reaches_the_one_below() {
            outer.contentY = 0
            mouseWheel(inner, 75, 50, 0, -120)
            compare(inner.contentY, 0)
            compare(outer.contentY, Qt.styleHints.wheelScrollLines * 24)
            outer.contentY = 0
        }

        function test_a_bar_without_a_view_carries_its_own_offset() {
            mousePress(lone, 7, 90)
            compare(lone.scroll_offset, -300)
            mouseMove(lone, 7, 0)
            compare(lone.scroll_offset, 0)
            mouseRelease(lone, 7, 0)
        }

        function test_content_that_fits_has_no_thumb_and_no_pointer_area() {
            compare(fitting.needed, false)
            compare(findChild(fitting, "thumb"), null)
            compare(findChild(fitting, "hit_strip").enabled, false)
        }
    }
}
