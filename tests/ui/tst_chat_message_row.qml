import QtQuick
import QtTest
import Nembra.Ui

Item {
    id: window
    width: 800
    height: 600

    ChatMessageRow { id: row; x: 4; width: 392; time_text: "12:00"; sender: "System"; sender_color: "#FF6B6B"; message: "Hello" }
    ChatMessageRow { id: long_row; x: 4; y: 100; width: 292; height: implicitHeight; time_text: "12:01"; sender: "Ana"; sender_color: "#66d9e8"
        message: "A message long enough that it cannot possibly fit on one line of this narrow chat panel" }

    QtObject { id: chat_window; property bool always_on_top: false }
    MouseArea { id: panel; y: 300; width: 300; height: 200; acceptedButtons: Qt.RightButton
        onClicked: (mouse) => menu.open_at(panel, mouse.x, mouse.y) }
    AlwaysOnTopMenu { id: menu; checked: chat_window.always_on_top; onToggled: (state) => chat_window.always_on_top = state }

    TestCase {
        name: "ChatMessageRow"
        when: windowShown

        function init() {
            row.message = "Hello"
            row.sender = "System"
            row.sender_color = "#FF6B6B"
            row.width = 392
        }

        function test_texts_of_one_row() {
            compare(findChild(row, "time_text").text, "[12:00] ")
            compare(findChild(row, "sender_text").text, "System: ")
            compare(findChild(row, "sender_text").font.bold, true)
            compare(findChild(row, "message_text").text, "Hello")
            verify(row.implicitHeight >= 24)
        }

        // Text from the network is never read as markup.
        function test_markup_shows_literally() {
            row.message = "<b>x</b>"
            row.sender = "<i>y</i>"
            const message = findChild(row, "message_text")
            compare(message.length, 8)
            compare(message.getText(0, message.length), "<b>x</b>")
            compare(findChild(row, "sender_text").text, "<i>y</i>: ")
            compare(findChild(row, "sender_text").textFormat, Text.PlainText)
        }

        function test_sender_colour_data() {
            return [
                { tag: "palette colour", given: "#FF6B6B", shown: "#ff6b6b" },
                { tag: "not a colour", given: "red; font-size: 99px", shown: "#c8c8c8" },
                { tag: "empty", given: "", shown: "#c8c8c8" },
                { tag: "name", given: "transparent", shown: "#c8c8c8" }
            ]
        }

        function test_sender_colour(row_data) {
            row.sender_color = row_data.given
            compare(String(findChild(row, "sender_text").color), row_data.shown)
        }

        function test_long_message_wraps_inside_its_column() {
            const message = findChild(long_row, "message_text")
            const sender = findChild(long_row, "sender_text")
            verify(message.lineCount > 1)
            compare(message.x, sender.x + sender.width)
            compare(message.x + message.width, long_row.width)
            verify(long_row.height >= message.contentHeight)
            compare(sender.y, 0)
            compare(findChild(long_row, "time_text").y, 0)
        }

        function test_message_can_be_selected_not_edited() {
            const message = findChild(row, "message_text")
            mouseDoubleClickSequence(message, 5, 5)
            keyClick(Qt.Key_X)
            compare(message.text, "Hello")
            message.selectAll()
            compare(message.selectedText, "Hello")
            verify(message.readOnly)
        }

        function test_narrow_list_leaves_no_room_for_the_message() {
            row.width = 40
            compare(findChild(row, "message_text").width, 0)
        }

        function choose_always_on_top() {
            mouseClick(panel, 20, 20, Qt.RightButton)
            tryVerify(() => menu.menu !== null && menu.menu.opened)
            const entry = findChild(menu.menu.contentItem, "always_on_top_entry")
            compare(entry.checked, chat_window.always_on_top)
            mouseClick(entry)
            tryVerify(() => menu.menu === null)
        }

        function test_always_on_top_twice_returns_the_flag() {
            choose_always_on_top()
            compare(chat_window.always_on_top, true)
            choose_always_on_top()
            compare(chat_window.always_on_top, false)
        }
    }
}
