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

        function test_right_click_never_clicks_or_toggles() {
            mouseClick(button, 10, 10, Qt.RightButton)
            compare(right_clicks.count, 1)
            compare(clicks.count, 0)
            compare(button.toggled, false)
        }
    }
}
