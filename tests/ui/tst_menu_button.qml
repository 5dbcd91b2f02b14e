import QtQuick
import QtTest
import Nembra.Ui

Item {
    width: 600
    height: 600

    MenuButton {
        id: menu
        x: 20; y: 20; width: 80; height: 50
        entries: [{ icon: "", id: 42, title: "First" }, { icon: "", id: 42, title: "Same id" }, { icon: "", id: 7, title: "Third" }]
    }

    TestCase {
        name: "MenuButton"
        when: windowShown

        function cleanup() {
            if (menu.popup)
                menu.popup.close()
        }

        function test_popup_geometry_and_minimum_width() {
            mouseClick(menu)
            const p = menu.popup
            verify(p.opened)
            compare(p.x, 0)
            compare(p.y, 54)
            compare(p.width, 200)
            compare(p.height, 3 * 36)
            menu.width = 260
            compare(p.width, 260)
            menu.width = 80
        }

        function test_empty_entries_give_an_empty_popup() {
            const saved = menu.entries
            menu.entries = []
            mouseClick(menu)
            compare(menu.popup.width, 200)
            compare(menu.popup.height, 0)
            menu.popup.close()
            menu.entries = saved
        }

        function test_activated_once_before_the_popup_closes() {
            let open_when_activated = []
            const record = (id) => open_when_activated.push([id, menu.popup !== null])
            menu.activated.connect(record)
            mouseClick(menu)
            mouseClick(menu, 10, 54 + 36 + 10)
            menu.activated.disconnect(record)
            compare(open_when_activated, [[42, true]])
            compare(menu.popup, null)
        }

        function test_second_opening_closes_the_first_popup() {
            mouseClick(menu)
            const first = menu.popup
            menu.open_menu()
            verify(menu.popup !== first)
            tryVerify(() => first === null || !first.opened)
        }

        function test_rows_light_up_under_the_pointer() {
            mouseClick(menu)
            const rows = []
            mouseMove(menu, 10, 54 + 10)
            const background = findChild(menu.popup.contentItem, "background")
            tryCompare(background, "color", Qt.rgba(0x3c / 255, 0x3c / 255, 0x3c / 255, 1))
            mouseMove(menu, 10, 54 + 36 + 10)
            tryCompare(background, "color", Qt.rgba(0x28 / 255, 0x28 / 255, 0x28 / 255, 1))
        }
    }
}
