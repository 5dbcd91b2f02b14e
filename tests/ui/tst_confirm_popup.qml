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

        // Pressed on one part, let go on another: only a press and release both on "Yes" confirm.
        // A release inside closes the popup; one outside leaves it open.
        function test_slides_data() {
            const centre = (p, name) => {
                const item = findChild(p.contentItem, name)
                return item.mapToItem(window, item.width / 2, item.height / 2)
            }
            const outside = () => Qt.point(20, 20)
            return [
                { tag: "yes to yes", from: p => centre(p, "yes_button"), to: p => centre(p, "yes_button"),
                  confirmed: 1, open: false },
                { tag: "yes to no", from: p => centre(p, "yes_button"), to: p => centre(p, "no_button"),
                  confirmed: 0, open: false },
                { tag: "yes to the message", from: p => centre(p, "yes_button"), to: p => centre(p, "message"),
                  confirmed: 0, open: false },
                { tag: "yes to outside the popup", from: p => centre(p, "yes_button"), to: outside,
                  confirmed: 0, open: true },
                { tag: "no to yes", from: p => centre(p, "no_button"), to: p => centre(p, "yes_button"),
                  confirmed: 0, open: false },
                { tag: "the message to yes", from: p => centre(p, "message"), to: p => centre(p, "yes_button"),
                  confirmed: 0, open: false }
            ]
        }

        function test_slides(row) {
            const popup = host.open_confirm()
            tryVerify(() => popup.opened)
            const from = row.from(popup), to = row.to(popup)
            mousePress(window, from.x, from.y)
            mouseMove(window, (from.x + to.x) / 2, (from.y + to.y) / 2, -1, Qt.LeftButton)
            mouseMove(window, to.x, to.y, -1, Qt.LeftButton)
            mouseRelease(window, to.x, to.y)
            if (row.open) {
                wait(50)
                verify(popup.visible, "a release outside leaves it open")
            } else {
                tryVerify(() => host.popup === null || !host.popup.visible)
            }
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
