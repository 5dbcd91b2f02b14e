import QtQuick
import QtTest
import Nembra.Ui
import Nembra.Controller

Item {
    id: top
    width: 800
    height: 700

    readonly property var palette: ["#ff6b6b", "#ffa94d", "#ffd43b", "#a9e34b", "#69db7c", "#38d9a9", "#66d9e8",
                                    "#4dabf7", "#9775fa", "#f783ac"]

    ChatRowModel { id: rows }

    ChatPanel {
        id: panel
        width: 584
        height: 484
        messages: rows
    }

    Component {
        id: window_component
        ChatWindow {}
    }

    TestCase {
        name: "ChatPanel"
        when: windowShown

        property var sent: []
        property var names: []
        property var colors: []

        function row(i, text) {
            return { message: text || "message " + i, sender: "ana", time: "2026-01-01 10:00:0" + (i % 10),
                     color: "#66d9e8" }
        }

        function initTestCase() {
            panel.send_message.connect((r, s, t) => sent.push([r, s, t]))
            panel.username_changed.connect((n) => names.push(n))
            panel.color_selected.connect((i) => colors.push(i))
        }

        function init() {
            findChild(panel, "color_slot").close()
            rows.replace([])
            panel.recipients = ["Everyone", "10.0.0.7"]
            panel.chat_colors = top.palette
            panel.selected_color_index = -1
            panel.username = "dj"
            findChild(panel, "name_field").text = "dj"
            findChild(panel, "recipient_choice").current_index = 0
            findChild(panel, "message_input").text = ""
            top.forceActiveFocus()
            sent = []
            names = []
            colors = []
        }

        function list() {
            return findChild(panel, "message_list")
        }

        function test_send_data() {
            return [
                { tag: "Enter, second recipient", by: "enter", recipients: ["Everyone", "10.0.0.7"], index: 1,
                  text: " hi there ", recipient: "10.0.0.7" },
                { tag: "Send, first recipient", by: "button", recipients: ["Everyone", "10.0.0.7"], index: 0,
                  text: "yo", recipient: "Everyone" },
                { tag: "no recipients", by: "button", recipients: [], index: 0, text: "yo", recipient: "" },
                { tag: "index past the list", by: "enter", recipients: ["Everyone"], index: 4, text: "yo",
                  recipient: "" },
                { tag: "empty text by Enter", by: "enter", recipients: ["Everyone"], index: 0, text: "",
                  recipient: "Everyone" },
                { tag: "empty text by Send", by: "button", recipients: ["Everyone"], index: 0, text: "",
                  recipient: "Everyone" }
            ]
        }

        function test_send(data) {
            panel.recipients = data.recipients
            findChild(panel, "recipient_choice").current_index = data.index
            const input = findChild(panel, "message_input")
            mouseClick(input)
            input.text = data.text
            if (data.by === "enter")
                keyClick(Qt.Key_Return)
            else
                mouseClick(findChild(panel, "send_button"))
            compare(sent, [[data.recipient, "dj", data.text]])
            compare(input.text, "")
        }

        function test_name_commits_on_enter_and_on_focus_loss() {
            const field = findChild(panel, "name_field")
            mouseClick(field)
            field.selectAll()
            keyClick(Qt.Key_A)
            keyClick(Qt.Key_N)
            compare(names, [], "typing alone commits nothing")
            compare(panel.username, "dj")
            keyClick(Qt.Key_Return)
            compare(names, ["an"])
            compare(panel.username, "an")
            keyClick(Qt.Key_A)
            mouseClick(findChild(panel, "message_input"))
            compare(names, ["an", "ana"])
            compare(panel.username, "ana")
        }

        function test_swatch_data() {
            return [
                { tag: "-1 of ten", colors: top.palette, index: -1, fill: "#3c3c3c", mark: true },
                { tag: "3 of ten", colors: top.palette, index: 3, fill: "#a9e34b", mark: false },
                { tag: "10 of ten", colors: top.palette, index: 10, fill: "#3c3c3c", mark: false },
                { tag: "-1 of none", colors: [], index: -1, fill: "#3c3c3c", mark: true },
                { tag: "3 of none", colors: [], index: 3, fill: "#3c3c3c", mark: false }
            ]
        }

        function test_swatch(data) {
            panel.chat_colors = data.colors
            panel.selected_color_index = data.index
            compare(String(findChild(panel, "swatch").color), data.fill)
            compare(findChild(panel, "swatch_mark").visible, data.mark)
        }

        function test_color_popup_data() {
            return [
                { tag: "ten colours", colors: top.palette, width: 338 },
                { tag: "none", colors: [], width: 38 }
            ]
        }

        function test_color_popup(data) {
            panel.chat_colors = data.colors
            const swatch = findChild(panel, "swatch")
            mouseClick(swatch)
            const popup = findChild(panel, "color_slot").popup
            verify(popup)
            tryVerify(() => popup.opened)
            compare(popup.width, data.width)
            compare(popup.height, 38)
            // The popup's right edge on the swatch's, its bottom 4 above the swatch.
            const at = popup.contentItem.mapToItem(swatch, 0, 0)
            compare(at.x + popup.width, 26)
            compare(at.y + 38, -4)
            const default_cell = findChild(popup.contentItem, "default_cell")
            compare(default_cell.border.width, 2)
            if (data.colors.length > 0) {
                const cell = findChild(popup.contentItem, "color_cell_3")
                compare(String(cell.color), "#a9e34b")
                mouseClick(cell)
                compare(colors, [3])
                compare(panel.selected_color_index, 3)
                compare(cell.border.width, 2)
                compare(default_cell.border.width, 0)
                verify(popup.opened, "a click keeps it open")
            }
            mouseClick(default_cell)
            mouseClick(default_cell)
            compare(colors.slice(-2), [-1, -1], "the default cell reports each time")
            compare(panel.selected_color_index, -1)
            verify(popup.opened)
            keyClick(Qt.Key_Escape)
            tryVerify(() => findChild(panel, "color_slot").popup === null || !popup.opened)
        }

        function at_bottom() {
            const l = list()
            return Math.abs(l.contentY + l.height - (l.originY + l.contentHeight)) < 1
        }

        function test_auto_scroll() {
            const l = list()
            rows.append(row(0))
            rows.append(row(1))
            tryVerify(() => l.contentHeight > 40)
            compare(l.contentY, l.originY, "rows that fit show from the top")
            for (let i = 2; i < 40; ++i)
                rows.append(row(i))
            tryVerify(() => l.contentHeight > l.height)
            tryVerify(at_bottom, 1000, "an overflowing list shows its last row")
            // Up with the wheel, and it stays there until a message comes.
            mouseWheel(l, 50, 50, 0, 600)
            const scrolled = l.contentY
            verify(!at_bottom())
            wait(50)
            compare(l.contentY, scrolled)
            rows.append(row(40))
            tryVerify(at_bottom, 1000, "a new message goes back to the bottom")
            mousePress(l, 50, 50, Qt.LeftButton)
            mouseMove(l, 50, 250)
            mouseRelease(l, 50, 250, Qt.LeftButton)
            verify(at_bottom(), "dragging does not scroll")
            // A send's history extends the rows: the list stays at the bottom.
            const all = []
            for (let i = 0; i < 42; ++i)
                all.push(row(i))
            rows.replace(all)
            tryVerify(at_bottom, 1000)
        }

        function test_rows_show_markup_literally_and_wrap() {
            rows.append(row(0, "<b>x</b>"))
            rows.append(row(1, "a message long enough that it has to wrap over several lines of the chat panel "
                               + "even at its full width of almost six hundred pixels"))
            rows.append(row(2, "."))
            tryVerify(() => list().itemAtIndex(2) !== null)
            const first = list().itemAtIndex(0)
            const wrapped = list().itemAtIndex(1)
            const message = findChild(first, "message_text")
            compare(message.getText(0, message.length), "<b>x</b>")
            verify(first.height >= 24)
            verify(findChild(wrapped, "message_text").lineCount > 1)
            verify(wrapped.height > first.height)
            verify(list().itemAtIndex(2).y >= wrapped.y + wrapped.height, "the next row starts below the wrap")
        }

        function test_window_keeps_on_top_by_the_menu() {
            const w = window_component.createObject(top)
            compare(w.title, "Chat")
            compare(w.minimumWidth, 600)
            compare(w.minimumHeight, 500)
            w.show()
            tryVerify(() => w.visible)
            const chat = findChild(w.contentItem, "chat_panel")
            const area = findChild(chat, "menu_area")
            verify(area)
            for (const want of [true, false]) {
                mouseClick(area, 30, 30, Qt.RightButton)
                const menu = findChild(chat, "always_on_top_menu") || null
                tryVerify(() => findChild(w.contentItem, "always_on_top_entry") !== null)
                const entry = findChild(w.contentItem, "always_on_top_entry")
                compare(entry.checked, !want)
                mouseClick(entry)
                tryVerify(() => w.always_on_top === want)
                compare(!!(w.flags & Qt.WindowStaysOnTopHint), want)
                compare(chat.always_on_top, want)
                tryVerify(() => findChild(w.contentItem, "always_on_top_entry") === null)
            }
            w.destroy()
        }
    }
}
