import QtQuick
import QtTest
import Nembra.Ui

Item {
    width: 400
    height: 300

    AppButton { id: button; width: 120; height: 40 }
    SignalSpy { id: clicks; target: button; signalName: "clicked" }
    SignalSpy { id: right_clicks; target: button; signalName: "right_clicked" }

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

        function test_right_click_never_clicks_or_toggles() {
            mouseClick(button, 10, 10, Qt.RightButton)
            compare(right_clicks.count, 1)
            compare(clicks.count, 0)
            compare(button.toggled, false)
        }
    }
}
