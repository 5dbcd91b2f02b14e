import QtQuick
import QtTest
import Nembra.Ui

Item {
    id: top
    width: 500
    height: 450

    DataWindowContent {
        id: content
        width: 500
        height: 450
    }

    DateTimeField {
        id: lone_field
        visible: false
    }

    TestCase {
        id: test
        name: "DataWindow"
        when: windowShown

        property var calls: []

        function record(name) {
            return (...args) => calls.push([name].concat(args.map(a => Array.isArray(a) ? a.slice() : a)))
        }

        function initTestCase() {
            for (const name of ["export_history", "export_chat", "clear_history", "clear_chat_log", "clear_cache"])
                content[name].connect(record(name))
        }

        function init() {
            content.width = 500
            content.height = 450
            content.history_start = [2026, 3, 5, 14, 7, 42]
            content.history_end = [2026, 3, 5, 18, 7, 42]
            for (const name of ["clear_history_confirm", "clear_chat_log_confirm", "clear_cache_confirm"])
                if (content[name])
                    content[name].close()
            for (const name of ["start_field", "end_field"]) {
                const f = field(name)
                if (f.picker)
                    f.picker.close()
            }
            mouseMove(top, 490, 440)
            top.forceActiveFocus()
            calls = []
        }

        function field(name) { return findChild(content, name) }
        function child(name) { return findChild(content, name) }

        function open_picker(name) {
            mouseClick(field(name))
            const picker = field(name).picker
            tryVerify(() => picker.opened)
            return picker
        }

        function picker_input(picker, name) {
            return findChild(findChild(picker.contentItem, name), "input")
        }

        // The values each report of the start field carried: [day, month, year, hour, minute].
        function start_reports() {
            return calls.filter(c => c[0] === "start").map(c => c.slice(1))
        }

        function listen_start() {
            const f = field("start_field")
            const listener = (d, m, y, h, mi) => calls.push(["start", d, m, y, h, mi])
            f.changed.connect(listener)
            return () => f.changed.disconnect(listener)
        }

        function type_into(input, text, clear) {
            mouseClick(input)
            if (clear) {
                input.selectAll()
                keyClick(Qt.Key_Backspace)
            }
            for (const c of text)
                keyClick(c)
        }

        // Day first, two spaces, the 12-hour clock with its suffix.
        function test_field_text_data() {
            return [
                { tag: "midnight", v: [1, 1, 2026, 0, 0], want: "01/01/2026  12:00 AM" },
                { tag: "11", v: [5, 3, 2026, 11, 7], want: "05/03/2026  11:07 AM" },
                { tag: "noon", v: [5, 3, 2026, 12, 7], want: "05/03/2026  12:07 PM" },
                { tag: "23", v: [31, 12, 2026, 23, 59], want: "31/12/2026  11:59 PM" },
                { tag: "one digit everywhere", v: [9, 8, 2026, 7, 6], want: "09/08/2026  07:06 AM" },
                { tag: "year 987", v: [1, 1, 987, 14, 0], want: "01/01/0987  02:00 PM" },
                { tag: "year 12345", v: [1, 1, 12345, 13, 5], want: "01/01/12345  01:05 PM" },
                { tag: "all zero", v: [0, 0, 0, 0, 0], want: "00/00/0000  12:00 AM" }
            ]
        }

        function test_field_text(row) {
            lone_field.day = row.v[0]
            lone_field.month = row.v[1]
            lone_field.year = row.v[2]
            lone_field.hour = row.v[3]
            lone_field.minute = row.v[4]
            compare(findChild(lone_field, "value_text").text, row.want)
            compare(row.want.split("  ").length, 2, "two spaces between the date and the time")
        }

        // Host hour before -> hour stored, for the AM/PM halves and for hours typed in.
        function test_hour_edits_data() {
            return [
                { tag: "PM at 0", hour: 0, act: "pm_half", want: 12 },
                { tag: "PM at 7", hour: 7, act: "pm_half", want: 19 },
                { tag: "AM at 12", hour: 12, act: "am_half", want: 0 },
                { tag: "AM at 19", hour: 19, act: "am_half", want: 7 },
                { tag: "AM again at 7", hour: 7, act: "am_half", want: 7 },
                { tag: "12 typed in AM", hour: 3, typed: "12", want: 0 },
                { tag: "12 typed in PM", hour: 15, typed: "12", want: 12 },
                { tag: "5 typed in PM", hour: 15, typed: "5", want: 17 },
                { tag: "0 typed in AM counts as 1", hour: 3, typed: "0", want: 1 },
                { tag: "0 typed in PM counts as 1", hour: 15, typed: "0", want: 13 }
            ]
        }

        function test_hour_edits(row) {
            content.history_start = [2026, 3, 5, row.hour, 7, 42]
            const picker = open_picker("start_field")
            if (row.act)
                mouseClick(findChild(picker.contentItem, row.act))
            else
                type_into(picker_input(picker, "hour_field"), row.typed, true)
            compare(content.history_start, [2026, 3, 5, row.want, 7, 42])
            compare(findChild(findChild(picker.contentItem, "am_pm"), "pm_half").children[0].color,
                    row.want > 11 ? Qt.color("#daaf37") : Qt.color("transparent"))
        }

        // What a typed text reports, and what the field shows while typing and after it.
        function test_clamping_data() {
            return [
                { tag: "day 45", field: "day_field", typed: "45", index: 2, want: 31, shown: "31" },
                { tag: "day 0", field: "day_field", typed: "0", index: 2, want: 1, shown: "01" },
                { tag: "month 0", field: "month_field", typed: "0", index: 1, want: 1, shown: "01" },
                { tag: "minute 75", field: "minute_field", typed: "75", index: 4, want: 59, shown: "59" },
                { tag: "minute 0", field: "minute_field", typed: "0", index: 4, want: 0, shown: "00" },
                { tag: "year 12345", field: "year_field", typed: "12345", index: 0, want: 9999, shown: "9999" },
                { tag: "year 0", field: "year_field", typed: "0", index: 0, want: 0, shown: "0000" },
                { tag: "a very long day", field: "day_field", typed: "99999999999999999999", index: 2, want: 31,
                  shown: "31" }
            ]
        }

        function test_clamping(row) {
            const picker = open_picker("start_field")
            const input = picker_input(picker, row.field)
            type_into(input, row.typed, true)
            compare(content.history_start[row.index], row.want)
            compare(input.text, row.typed, "the typed text stays while the field is edited")
            mouseClick(picker.contentItem, 300, 100)
            compare(input.text, row.shown, "the stored value once the field lost the focus")
            verify(picker.opened, "a click inside keeps the picker open")
        }

        function test_typed_day_reports_each_edit() {
            const stop = listen_start()
            const picker = open_picker("start_field")
            const input = picker_input(picker, "day_field")
            mouseClick(input)
            input.selectAll()
            keyClick(Qt.Key_Backspace)
            compare(start_reports(), [], "an emptied field reports nothing")
            compare(content.history_start, [2026, 3, 5, 14, 7, 42])
            keyClick("1")
            keyClick("5")
            compare(start_reports(), [[1, 3, 2026, 14, 7], [15, 3, 2026, 14, 7]])
            compare(content.history_start, [2026, 3, 15, 14, 7, 42], "the second is kept")
            compare(content.history_end, [2026, 3, 5, 18, 7, 42])
            // Letters, signs, spaces and a paste with a letter are refused whole.
            for (const key of ["a", "-", " "])
                keyClick(key)
            input.insert(input.cursorPosition, "12a")
            compare(input.text, "15")
            compare(start_reports().length, 2)
            stop()
        }

        function test_a_new_preset_shows_after_a_picker_edit() {
            const picker = open_picker("start_field")
            type_into(picker_input(picker, "minute_field"), "30", true)
            compare(field("start_field").text, "05/03/2026  02:30 PM")
            keyClick(Qt.Key_Escape)
            tryVerify(() => field("start_field").picker === null)
            content.history_start = [2027, 1, 2, 3, 4, 5]
            compare(field("start_field").text, "02/01/2027  03:04 AM")
            const again = open_picker("start_field")
            compare(picker_input(again, "minute_field").text, "04")
            compare(picker_input(again, "year_field").text, "2027")
        }

        function test_picker_sits_below_its_field_and_replaces_the_last() {
            const start = open_picker("start_field")
            compare([start.x, start.y, start.width, start.height], [0, 36, 320, 130])
            keyClick(Qt.Key_Escape)
            // The end field's picker would reach past the right edge: it is moved inside.
            const first = open_picker("end_field")
            const f = field("end_field")
            compare(first.y, f.height + 4)
            const at = first.contentItem.mapToItem(top, 0, 0)
            verify(first.x < 0 && at.x + first.width <= top.width, "inside the window at " + at.x)
            mouseClick(top, 490, 440)
            tryVerify(() => f.picker === null, 1000, "a click outside closes it")
            const second = open_picker("end_field")
            verify(second !== first)
        }

        function test_export_passes_the_range_as_it_is() {
            content.history_start = [2026, 3, 6, 1, 0, 0]
            content.history_end = [2026, 3, 5, 1, 0, 0]
            mouseClick(child("export_button"))
            compare(calls, [["export_history", [2026, 3, 6, 1, 0, 0], [2026, 3, 5, 1, 0, 0]]])
            mouseClick(child("export_chat_button"))
            compare(calls[1], ["export_chat"])
        }

        function open_confirm(button, property) {
            mouseClick(child(button))
            const popup = content[property]
            tryVerify(() => popup && popup.opened)
            return popup
        }

        function test_confirmation_data() {
            const inside = name => p => mouseClick(findChild(p.contentItem, name))
            return [
                { tag: "yes", act: inside("yes_button"), want: ["clear_history"] },
                { tag: "no", act: inside("no_button"), want: [] },
                { tag: "the label", act: inside("message"), want: [] },
                { tag: "the frame", act: p => mouseClick(findChild(p.contentItem, "panel"), 5, 5), want: [] },
                { tag: "escape", act: p => keyClick(Qt.Key_Escape), want: [] },
                { tag: "a press on the opener", act: p => mouseClick(child("clear_history_button")), want: [] },
                { tag: "a press on another button", act: p => mouseClick(child("export_chat_button")), want: [] }
            ]
        }

        function test_confirmation(row) {
            const popup = open_confirm("clear_history_button", "clear_history_confirm")
            compare([popup.x, popup.y, popup.width, popup.height], [150, 175, 200, 100])
            verify(popup.modal && !popup.dim)
            row.act(popup)
            tryVerify(() => !popup || !popup.visible)
            compare(calls.map(c => c[0]), row.want)
            const open = content.clear_history_confirm
            verify(!open || !open.visible, "nothing opened again")
        }

        function test_each_clearing_has_its_callback_data() {
            return [
                { tag: "history", button: "clear_history_button", popup: "clear_history_confirm", want: "clear_history" },
                { tag: "chat log", button: "clear_chat_log_button", popup: "clear_chat_log_confirm", want: "clear_chat_log" },
                { tag: "cache", button: "clear_cache_button", popup: "clear_cache_confirm", want: "clear_cache" }
            ]
        }

        function test_each_clearing_has_its_callback(row) {
            const first = open_confirm(row.button, row.popup)
            keyClick(Qt.Key_Escape)
            tryVerify(() => !first || !first.visible)
            const popup = open_confirm(row.button, row.popup)
            verify(popup !== first, "a fresh popup each time")
            mouseClick(findChild(popup.contentItem, "yes_button"))
            compare(calls, [[row.want]])
        }

        function tip_of(name) { return child(name) }

        function test_tooltip_waits_for_the_pointer_to_rest() {
            const button = child("export_chat_button")
            const tip = tip_of("export_chat_tip")
            mouseMove(button, 20, 10)
            wait(300)
            mouseMove(button, 30, 12)
            wait(300)
            verify(!tip.shown, "a move restarts the wait")
            tryVerify(() => tip.shown, 1000)
            const popup = tip.tip
            compare([popup.x, popup.y], [30, 20])
            mouseMove(button, 60, 15)
            compare([popup.x, popup.y], [60, 23], "the bubble follows the pointer")
            mouseMove(top, 490, 440)
            verify(!tip.shown, "leaving closes it at once")
        }

        function test_tooltip_stays_inside_and_wraps() {
            const button = child("clear_cache_button")
            const tip = tip_of("clear_cache_tip")
            mouseMove(button, button.width - 3, 10)
            tryVerify(() => tip.shown, 1500)
            const popup = tip.tip
            verify(popup.width <= 320, "wrapped at 320 px, not " + popup.width)
            const at = popup.contentItem.mapToItem(top, 0, 0)
            verify(at.x >= 0 && at.x + popup.width <= top.width, "inside the window: " + at.x)
            verify(at.y + popup.height <= top.height)
        }

        function test_no_date_is_elided_at_the_minimum_size() {
            content.history_start = [2026, 12, 28, 20, 58, 0]
            content.history_end = [2026, 12, 28, 23, 58, 0]
            content.width = content.minimum_width
            content.height = content.minimum_height
            verify(content.minimum_width > 300 && content.minimum_height > 300)
            for (const name of ["start_field", "end_field"]) {
                const text = findChild(field(name), "value_text")
                verify(!text.truncated, name + " is elided at " + content.width)
            }
            const last = child("clear_cache_button")
            verify(last.mapToItem(content, 0, 0).y + last.height <= content.height)
        }
    }
}
