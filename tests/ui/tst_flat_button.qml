import QtQuick
import QtTest
import Nembra.Ui

Item {
    width: 400
    height: 300

    FlatButton { id: button; x: 10; y: 10; width: 100; height: 30 }
    SignalSpy { id: clicks; target: button; signalName: "clicked" }
    SignalSpy { id: right_clicks; target: button; signalName: "right_clicked" }

    TestCase {
        name: "FlatButton"
        when: windowShown

        function init() {
            button.toggled = false
            button.icon = ""
            clicks.clear()
            right_clicks.clear()
        }

        function test_buttons_data() {
            return [
                { tag: "left", button: Qt.LeftButton, clicks: 1, right: 0, toggled: true },
                { tag: "right", button: Qt.RightButton, clicks: 0, right: 1, toggled: false },
                { tag: "middle", button: Qt.MiddleButton, clicks: 0, right: 0, toggled: false }
            ]
        }

        function test_buttons(row) {
            mouseClick(button, 50, 15, row.button)
            compare(clicks.count, row.clicks)
            compare(right_clicks.count, row.right)
            compare(button.toggled, row.toggled)
        }

        function test_toggled_is_flipped_before_clicked_runs() {
            let seen = []
            const record = () => seen.push(button.toggled)
            button.clicked.connect(record)
            mouseClick(button)
            mouseClick(button)
            button.clicked.disconnect(record)
            compare(seen, [true, false])
        }

        function test_pressed_fill_darkens_and_recovers() {
            const face = findChild(button, "face")
            mousePress(button, 50, 15)
            tryCompare(face, "color", Qt.rgba(15 / 255, 15 / 255, 15 / 255, 1), 500)
            mouseRelease(button, 50, 15)
            tryCompare(face, "color", Qt.rgba(31 / 255, 31 / 255, 31 / 255, 1), 500)
        }

        function test_icon_replaces_label() {
            compare(findChild(button, "label_part").parent.visible, true)
            button.icon = "qrc:/qt/qml/Nembra/Ui/icons/cog.svg"
            compare(button.has_icon, true)
            compare(findChild(button, "label_part").parent.visible, false)
            const icon = findChild(button, "icon_part")
            compare(icon.width, 16)
            compare(icon.x, 42)
            button.icon = ""
            compare(findChild(button, "label_part").parent.visible, true)
        }
    }
}
