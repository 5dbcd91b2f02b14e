import QtQuick
import QtTest
import Nembra.Ui

Item {
    id: top
    width: 400
    height: 300

    Component {
        id: handles_component
        WindowResizeHandles { width: 400; height: 300 }
    }
    Component {
        id: grips_component
        WindowDragArea { width: 400; height: 300 }
    }
    SignalSpy { id: spy }

    TestCase {
        name: "WindowChrome"
        when: windowShown

        function test_zones_data() {
            return [
                { tag: "left edge", x: 3, y: 20, button: Qt.LeftButton, direction: 0 },
                { tag: "right edge", x: 397, y: 150, button: Qt.LeftButton, direction: 1 },
                { tag: "top edge", x: 200, y: 2, button: Qt.LeftButton, direction: 2 },
                { tag: "bottom edge", x: 200, y: 297, button: Qt.LeftButton, direction: 3 },
                { tag: "top-left corner", x: 10, y: 10, button: Qt.LeftButton, direction: 4 },
                { tag: "top-right corner", x: 390, y: 5, button: Qt.LeftButton, direction: 5 },
                { tag: "bottom-left corner", x: 5, y: 290, button: Qt.LeftButton, direction: 6 },
                { tag: "bottom-right corner", x: 395, y: 295, button: Qt.LeftButton, direction: 7 },
                { tag: "in no zone", x: 10, y: 20, button: Qt.LeftButton, direction: -1 },
                { tag: "right button", x: 3, y: 20, button: Qt.RightButton, direction: -1 },
                { tag: "middle button", x: 395, y: 295, button: Qt.MiddleButton, direction: -1 },
            ]
        }
        function test_zones(row) {
            const h = createTemporaryObject(handles_component, top)
            spy.target = h
            spy.signalName = "resize_drag"
            spy.clear()
            mousePress(h, row.x, row.y, row.button)
            mouseRelease(h, row.x, row.y, row.button)
            compare(spy.count, row.direction < 0 ? 0 : 1)
            if (row.direction >= 0)
                compare(spy.signalArguments[0][0], row.direction)
        }

        // A side shorter than two corners keeps only its corner zones.
        function test_a_short_side_has_no_edge_zones() {
            const h = createTemporaryObject(handles_component, top, { width: 400, height: 20 })
            compare(findChild(h, "zone0").height, 0)
            compare(findChild(h, "zone1").height, 0)
            compare(findChild(h, "zone2").width, 372)
            spy.target = h
            spy.signalName = "resize_drag"
            spy.clear()
            mouseClick(h, 3, 3)
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], 4)
        }

        function test_grips_data() {
            return [
                { tag: "bottom 25 down", x: 100, y: 297, dx: 0, dy: 25, w: 400, h: 325 },
                { tag: "bottom 200 up", x: 100, y: 297, dx: 0, dy: -200, w: 400, h: 100 },
                { tag: "right 30 right", x: 397, y: 100, dx: 30, dy: 0, w: 430, h: 300 },
                { tag: "corner both", x: 390, y: 290, dx: -50, dy: 10, w: 350, h: 310 },
            ]
        }
        function test_grips(row) {
            const g = createTemporaryObject(grips_component, top)
            spy.target = g
            spy.signalName = "resize_window"
            spy.clear()
            mousePress(g, row.x, row.y)
            compare(spy.count, 0)  // a press alone asks for nothing
            mouseMove(g, row.x + row.dx, row.y + row.dy)
            verify(spy.count >= 1)
            const last = spy.signalArguments[spy.count - 1]
            fuzzyCompare(last[0], row.w, 0.01)
            fuzzyCompare(last[1], row.h, 0.01)
            mouseRelease(g, row.x + row.dx, row.y + row.dy)
        }

        function test_grip_extent_and_other_buttons() {
            const g = createTemporaryObject(grips_component, top)
            const bottom = findChild(g, "bottom_grip")
            compare([bottom.x, bottom.y, bottom.width, bottom.height], [0, 294, 386, 6])
            spy.target = g
            spy.signalName = "resize_window"
            spy.clear()
            mousePress(g, 100, 297, Qt.RightButton)
            mouseMove(g, 100, 320)
            mouseRelease(g, 100, 320, Qt.RightButton)
            compare(spy.count, 0)
            // Over the grips only: the middle is the content's.
            mouseMove(g, 200, 150)
            verify(!g.hovered)
            mouseMove(g, 200, 297)
            tryVerify(() => g.hovered, 500)
        }
    }
}
