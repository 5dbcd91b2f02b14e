import QtQuick
import QtTest
import Nembra.Ui
import "../../ui/widgets/WidgetMath.js" as WidgetMath

Item {
    id: window
    width: 600
    height: 400

    // A host as the windows keep it: the last popup it opened.
    Item {
        id: host
        anchors.fill: parent
        property var popup: null
        property int confirmations: 0
        function open_confirm() {
            const p = WidgetMath.reopen(host, "popup", confirm_component, { x: width / 2 - 100, y: height / 2 - 50 })
            p.confirmed.connect(() => host.confirmations++)
            return p
        }
    }
    Component { id: confirm_component; ConfirmPopup {} }

    TestCase {
        name: "ConfirmPopup"
        when: windowShown

        function init() {
            host.confirmations = 0
            WidgetMath.close_remembered(host, "popup")
        }

        function test_closing_data() {
            return [
                { tag: "yes confirms once", act: p => mouseClick(findChild(p.contentItem, "yes_button")), confirmed: 1 },
                { tag: "no", act: p => mouseClick(findChild(p.contentItem, "no_button")), confirmed: 0 },
                { tag: "a click on the panel", act: p => mouseClick(findChild(p.contentItem, "message")), confirmed: 0 },
                { tag: "a click outside", act: p => mouseClick(window, 20, 20), confirmed: 0 },
                { tag: "escape", act: p => keyClick(Qt.Key_Escape), confirmed: 0 }
            ]
        }

        function test_closing(row) {
            const popup = host.open_confirm()
            tryVerify(() => popup.opened)
            compare(popup.width, 200)
            compare(popup.height, 100)
            compare(popup.x, 200)
            compare(popup.y, 150)
            row.act(popup)
            tryVerify(() => host.popup === null || !host.popup.visible)
            compare(host.confirmations, row.confirmed)
        }

        function test_opening_twice_leaves_one_popup() {
            const first = host.open_confirm()
            const second = host.open_confirm()
            verify(first !== second)
            tryVerify(() => first === null || !first.visible)
            verify(second.visible)
            mouseClick(findChild(second.contentItem, "yes_button"))
            compare(host.confirmations, 1)
        }

        function test_buttons_share_the_row() {
            const popup = host.open_confirm()
            tryVerify(() => popup.opened)
            const yes = findChild(popup.contentItem, "yes_button")
            const no = findChild(popup.contentItem, "no_button")
            compare(yes.width, 64)
            compare(no.width, 64)
            compare(yes.mapToItem(popup.contentItem, 0, 0).x, 20)
            compare(no.mapToItem(popup.contentItem, 0, 0).x, 116)
            compare(findChild(popup.contentItem, "message").text, "You sure boo?")
        }
    }
}
