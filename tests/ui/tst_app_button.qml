import QtQuick
import QtTest
import Nembra.Ui

Item {
    width: 400
    height: 300

    AppButton { id: button; width: 120; height: 40 }
    SignalSpy { id: clicks; target: button; signalName: "clicked" }
    SignalSpy { id: right_clicks; target: button; signalName: "right_clicked" }

    // The push buttons that share the pointer rule, side by side below.
    AppButton { id: app_button; x: 10; y: 100; width: 80; height: 40 }
    FlatButton { id: flat_button; x: 110; y: 100; width: 80; height: 40 }
    IconButton { id: icon_button; x: 210; y: 100; width: 40; height: 40 }
    DeckNumberTile { id: deck_tile; x: 270; y: 100; width: 80; height: 100; deck: 2 }
    SignalSpy { id: gesture_clicks; signalName: "clicked" }
    SignalSpy { id: gesture_right_clicks; signalName: "right_clicked" }

    TestCase {
        name: "AppButton"
        when: windowShown

        function init() {
            button.toggled = false
            clicks.clear()
            right_clicks.clear()
        }

        function test_toggled_flips_before_clicked() {
            let seen = []
            const record = () => seen.push(button.toggled)
            button.clicked.connect(record)
            mouseClick(button)
            mouseClick(button)
            button.clicked.disconnect(record)
            compare(seen, [true, false])
        }

        function test_icon_parts_data() {
            const icon = "qrc:/qt/qml/Nembra/Ui/icons/cog.svg"
            return [
                { tag: "plain label", icon: "", trailing: "", text: "Deck", row: false, width: 0 },
                { tag: "one icon, empty text: 15 + 8 + 0", icon: icon, trailing: "", text: "", row: true, width: 23 },
                { tag: "icon, empty text, icon", icon: icon, trailing: icon, text: "", row: true, width: 46 }
            ]
        }

        function test_icon_parts(row) {
            button.text = row.text
            button.icon = row.icon
            button.trailing_icon = row.trailing
            const icon_row = findChild(button, "icon_row")
            compare(icon_row.visible, row.row)
            compare(findChild(button, "label").visible, !row.row)
            if (row.row) {
                compare(icon_row.width, row.width)
                // The row is centred as a whole.
                compare(icon_row.x, (button.width - row.width) / 2)
            }
            button.icon = ""
            button.trailing_icon = ""
            button.text = "Deck"
        }

        // The label stays inside the frame: full size while it fits, smaller down to 10 px, then
        // cut with "…". "Monitor" is 58 px wide at 15 px.
        function test_label_inside_the_face_data() {
            return [
                { tag: "wide: full size", width: 120, pixels: 15, elided: false },
                { tag: "just its word: shrunk", width: 58, pixels: 12, elided: false },
                { tag: "too narrow even at 10 px: cut", width: 40, pixels: 10, elided: true }
            ]
        }

        function test_label_inside_the_face(row) {
            button.text = "Monitor"
            button.width = row.width
            const label = findChild(button, "label")
            tryVerify(() => label.fontInfo.pixelSize <= row.pixels && label.fontInfo.pixelSize >= row.pixels - 1)
            compare(label.truncated, row.elided)
            // Centred: the painted words start half the spare width in.
            const painted = label.x + (label.width - label.contentWidth) / 2
            verify(painted >= 2, "left of the frame at " + painted)
            verify(painted + label.contentWidth <= button.width - 2, "right of the frame")
            button.width = 120
            button.text = "Deck"
        }

        // A release counts only on the button: sliding off takes the press back, sliding back on
        // before letting go keeps it.
        function test_release_must_land_on_the_button_data() {
            const widgets = [["AppButton", app_button], ["FlatButton", flat_button], ["IconButton", icon_button],
                             ["DeckNumberTile", deck_tile]]
            // Points in the button's own coordinates, pressed at the first, released at the last.
            const gestures = [
                { tag: "press and release inside", path: (w, h) => [[w / 2, h / 2], [w / 2, h / 2]], counts: true },
                { tag: "slid off, released outside", path: (w, h) => [[w / 2, h / 2], [w + 30, h / 2]], counts: false },
                { tag: "slid off above, released outside", path: (w, h) => [[w / 2, h / 2], [w / 2, -20]], counts: false },
                { tag: "slid off and back, released inside",
                  path: (w, h) => [[w / 2, h / 2], [w + 30, h + 30], [3, 3]], counts: true }
            ]
            let rows = []
            for (const [name, widget] of widgets) {
                for (const g of gestures) {
                    for (const [side, which] of [["left", Qt.LeftButton], ["right", Qt.RightButton]])
                        rows.push({ tag: name + ", " + side + ", " + g.tag, widget: widget, path: g.path,
                                    button: which, counts: g.counts })
                }
            }
            return rows
        }

        function test_release_must_land_on_the_button(row) {
            const w = row.widget
            if (w.toggled !== undefined)
                w.toggled = false
            gesture_clicks.target = w
            gesture_right_clicks.target = w
            gesture_clicks.clear()
            gesture_right_clicks.clear()
            const path = row.path(w.width, w.height)
            mousePress(w, path[0][0], path[0][1], row.button)
            for (let i = 1; i < path.length; ++i)
                mouseMove(w, path[i][0], path[i][1], -1, row.button)
            const end = path[path.length - 1]
            mouseRelease(w, end[0], end[1], row.button)
            const left = row.button === Qt.LeftButton
            compare(gesture_clicks.count, row.counts && left ? 1 : 0)
            compare(gesture_right_clicks.count, row.counts && !left ? 1 : 0)
            if (w.toggled !== undefined)
                compare(w.toggled, row.counts && left, "toggled flips only with a click")
        }

        function test_right_click_never_clicks_or_toggles() {
            mouseClick(button, 10, 10, Qt.RightButton)
            compare(right_clicks.count, 1)
            compare(clicks.count, 0)
            compare(button.toggled, false)
        }
    }
}
