import QtQuick
import QtTest
import Nembra.Ui
import "../../ui/settings/SettingsMath.js" as SettingsMath

// The DMX page inside a stub shell in a window of its own, so the scale can be set.
Item {
    id: top
    width: 200
    height: 200

    Window {
        id: window
        property real ui_scale: 1.0
        width: 900
        height: 700
        visible: true
        SettingsShell {
            id: shell
            width: 880
            height: 680
            animate: false
            interface_labels: ["127.0.0.1 (lo)", "10.77.0.1 (dummy0)"]
            interface_addresses: ["127.0.0.1", "10.77.0.1"]
        }

    TextInput { id: clipboard_source; visible: false }

    QtObject {
        id: changes
        property int count: 0
    }
    Connections {
        target: shell
        function onFormChanged() { changes.count += 1 }
    }

    // Inside the page's window, so keystrokes go to its fields.
    TestCase {
        name: "SettingsDmxPage"
        when: windowShown

        function base_form() {
            return {
                artnet_enabled: false, artnet_control_enabled: false, sacn_control_enabled: false,
                artnet_bind_address: "", artnet_listen_address: "", sacn_listen_address: "",
                artnet_bind_address_index: -1, artnet_listen_address_index: -1, sacn_listen_address_index: -1,
                artnet_control_subnet: "0", artnet_control_universe: "0", artnet_control_channel: "0",
                sacn_universe: "1", sacn_channel: "0", port: "4100"
            }
        }

        function open(form) {
            window.ui_scale = 1.0
            shell.current_page = 0
            shell.form = form || base_form()
            shell.form_loaded = false
            shell.current_page = 6
            wait(0)
            shell.modified = false
            return shell.page_item
        }

        function part(name) {
            const p = findChild(shell.page_item, name)
            verify(p !== null, name)
            return p
        }

        // A text that reaches the field by other ways than the keys (a paste, an input method):
        // the text changes, then the edited event runs.
        function type_into(name, text) {
            const f = part("number_" + name)
            f.text = text
            f.textEdited()
            return f
        }

        // Real keystrokes into an emptied field.
        function focus_field(name) {
            const f = part("number_" + name)
            window.requestActivate()
            f.forceActiveFocus()
            tryVerify(() => window.active && f.activeFocus)
            return f
        }

        function key_in(name, text) {
            const f = focus_field(name)
            f.selectAll()
            keyClick(Qt.Key_Delete)
            for (const c of text)
                keyClick(c)
            return f
        }

        function test_typing_data() {
            return [
                { tag: "subnet 6", field: "artnet_control_subnet", text: "6", shown: "6" },
                { tag: "subnet 60", field: "artnet_control_subnet", text: "60", shown: "15" },
                { tag: "universe 16", field: "artnet_control_universe", text: "16", shown: "15" },
                { tag: "channel 600", field: "artnet_control_channel", text: "600", shown: "511" },
                { tag: "channel 511", field: "artnet_control_channel", text: "511", shown: "511" },
                { tag: "channel 007", field: "artnet_control_channel", text: "007", shown: "007" },
                { tag: "sacn universe 0", field: "sacn_universe", text: "0", shown: "1" },
                { tag: "sacn universe 64000", field: "sacn_universe", text: "64000", shown: "63999" },
                { tag: "sacn universe 63999", field: "sacn_universe", text: "63999", shown: "63999" },
                { tag: "sacn channel 512", field: "sacn_channel", text: "512", shown: "511" },
                { tag: "empty", field: "artnet_control_channel", text: "", shown: "" },
                { tag: "pasted -3", field: "artnet_control_subnet", text: "-3", shown: "0" },
                { tag: "pasted 1.5", field: "artnet_control_subnet", text: "1.5", shown: "1.5" },
                { tag: "pasted inf", field: "artnet_control_channel", text: "inf", shown: "511" },
                { tag: "pasted -inf", field: "artnet_control_channel", text: "-inf", shown: "0" },
                { tag: "pasted nan", field: "artnet_control_channel", text: "nan", shown: "nan" },
                { tag: "pasted 1e3", field: "artnet_control_channel", text: "1e3", shown: "511" },
                { tag: "pasted space 12", field: "artnet_control_channel", text: " 12", shown: " 12" },
                { tag: "sacn pasted space 12", field: "sacn_universe", text: " 12", shown: "1" },
                { tag: "sacn pasted inf", field: "sacn_universe", text: "inf", shown: "63999" },
                { tag: "sacn pasted nan", field: "sacn_universe", text: "nan", shown: "nan" }
            ]
        }

        function test_typing(row) {
            open()
            const f = type_into(row.field, row.text)
            compare(f.text, row.shown)
            compare(shell.form[row.field], row.shown)
        }

        function test_keys_data() {
            return [
                { tag: "subnet 6", field: "artnet_control_subnet", keys: "6", shown: "6" },
                { tag: "subnet 60", field: "artnet_control_subnet", keys: "60", shown: "15" },
                { tag: "channel 600", field: "artnet_control_channel", keys: "600", shown: "511" },
                { tag: "channel 007", field: "artnet_control_channel", keys: "007", shown: "007" },
                { tag: "sacn universe 0", field: "sacn_universe", keys: "0", shown: "1" },
                { tag: "sacn universe 64000", field: "sacn_universe", keys: "64000", shown: "63999" },
                { tag: "letters refused", field: "sacn_channel", keys: "1a-.2", shown: "12" }
            ]
        }

        function test_keys(row) {
            open()
            const f = key_in(row.field, row.keys)
            compare(f.text, row.shown)
            compare(shell.form[row.field], row.shown)
            // Enter changes nothing, and the field keeps following the form.
            keyClick(Qt.Key_Return)
            compare(shell.form[row.field], row.shown)
            shell.write_field(row.field, "3")
            compare(f.text, "3")
            verify(!f.clear_shown)
        }

        // Each way text arrives in a number field writes the form once, held to the field's range:
        // a key, a paste, an undo, and a text set with no key at all (an assistive set-text).
        function test_every_arrival_writes_the_form_once_data() {
            const paste = text => f => {
                clipboard_source.text = text
                clipboard_source.selectAll()
                clipboard_source.copy()
                f.forceActiveFocus()
                f.selectAll()
                keySequence(StandardKey.Paste)
            }
            return [
                { tag: "a key", field: "sacn_channel", act: f => { f.selectAll(); keyClick("7") }, shown: "7" },
                { tag: "a paste", field: "artnet_control_universe", act: paste("12"), shown: "12" },
                { tag: "a paste held", field: "artnet_control_universe", act: paste("99"), shown: "15", warns: true },
                { tag: "an undo", field: "artnet_control_channel", before: f => keyClick("5"),
                  act: f => keySequence(StandardKey.Undo), shown: "0" },
                { tag: "a set-text", field: "sacn_universe", act: f => { f.text = "9" }, shown: "9" },
                { tag: "a set-text held", field: "artnet_control_channel", act: f => { f.text = "600" }, shown: "511",
                  warns: true },
            ]
        }
        function test_every_arrival_writes_the_form_once(row) {
            open()
            const f = focus_field(row.field)
            f.cursorPosition = f.text.length
            if (row.before)
                row.before(f)
            wait(0)
            const before = changes.count
            row.act(f)
            compare(f.text, row.shown)
            compare(shell.form[row.field], row.shown)
            compare(changes.count, before + 1)
            compare(part(row.field.startsWith("sacn") ? "sacn_warning" : "artnet_warning").visible, row.warns === true)
            // The field still follows the form.
            shell.write_field(row.field, "3")
            compare(f.text, "3")
        }

        function test_a_digit_behind_the_bound_leaves_the_form_equal() {
            open()
            const f = key_in("artnet_control_channel", "511")
            wait(0)
            const before = changes.count
            keyClick("0")
            compare(f.text, "511")
            compare(changes.count, before)
            wait(0)
            compare(shell.form.artnet_control_channel, "511")
        }

        function test_warning_per_section_data() {
            return [
                { tag: "in range", field: "artnet_control_subnet", text: "3", artnet: false, sacn: false },
                { tag: "held subnet", field: "artnet_control_subnet", text: "60", artnet: true, sacn: false },
                { tag: "fraction", field: "artnet_control_channel", text: "1.5", artnet: true, sacn: false },
                { tag: "no number", field: "artnet_control_channel", text: "nan", artnet: true, sacn: false },
                { tag: "empty", field: "artnet_control_universe", text: "", artnet: true, sacn: false },
                { tag: "held sacn universe", field: "sacn_universe", text: "0", artnet: false, sacn: true },
                { tag: "sacn channel 511", field: "sacn_channel", text: "511", artnet: false, sacn: false },
                { tag: "sacn channel 600", field: "sacn_channel", text: "600", artnet: false, sacn: true }
            ]
        }

        function test_warning_per_section(row) {
            open()
            type_into(row.field, row.text)
            compare(part("artnet_warning").visible, row.artnet)
            compare(part("sacn_warning").visible, row.sacn)
            if (row.artnet)
                compare(part("artnet_warning").text,
                        "Subnet and Universe are 0\u201315; Channel is 0\u2013511, counted from 0.")
            if (row.sacn)
                compare(part("sacn_warning").text, "Universe is 1\u201363999; Channel is 0\u2013511, counted from 0.")
            // The next edit in range hides it again.
            type_into(row.field, row.field === "sacn_universe" ? "7" : "5")
            compare(part("artnet_warning").visible, false)
            compare(part("sacn_warning").visible, false)
        }

        // A held field keeps its section's warning while another field there is edited in range.
        function test_a_held_field_keeps_the_warning_until_its_own_next_edit() {
            open()
            type_into("artnet_control_subnet", "60")
            type_into("artnet_control_universe", "3")
            type_into("artnet_control_channel", "7")
            verify(part("artnet_warning").visible)
            type_into("artnet_control_subnet", "4")
            verify(!part("artnet_warning").visible)
            type_into("sacn_channel", "900")
            type_into("sacn_universe", "8")
            verify(part("sacn_warning").visible)
            verify(!part("artnet_warning").visible)
        }

        function test_stored_out_of_range_value_shows_with_the_warning() {
            const form = base_form()
            form.artnet_control_subnet = "20"
            open(form)
            compare(part("number_artnet_control_subnet").text, "20")
            verify(part("artnet_warning").visible)
            compare(part("artnet_warning").font.pixelSize, 13)
            compare(String(part("artnet_warning").colour), "#e0a040")
        }

        function test_selector_texts_data() {
            return [
                { tag: "empty", field: "artnet_bind_address", index: -1, value: "", shown: "Not set" },
                { tag: "empty listen", field: "artnet_listen_address", index: -1, value: "", shown: "All interfaces" },
                { tag: "empty sacn", field: "sacn_listen_address", index: -1, value: "", shown: "All interfaces" },
                { tag: "missing", field: "sacn_listen_address", index: -1, value: "10.9.9.9",
                  shown: "10.9.9.9 (not found)" },
                // Written otherwise than the entry: shown exactly as stored.
                { tag: "blank before", field: "artnet_bind_address", index: -1, value: " 10.77.0.1",
                  shown: " 10.77.0.1 (not found)" },
                { tag: "found", field: "artnet_listen_address", index: 1, value: "10.77.0.1", shown: "10.77.0.1 (dummy0)" }
            ]
        }

        function test_selector_texts(row) {
            const form = base_form()
            form[row.field] = row.value
            form[row.field + "_index"] = row.index
            open(form)
            const d = part("selector_" + row.field)
            compare(d.shown_text, row.shown)
            compare(d.model, shell.interface_labels)
            compare(String(d.background), "#282828")
        }

        function test_pick_stores_the_bare_address_and_repick_changes_nothing() {
            open()
            const d = part("selector_artnet_listen_address")
            d.choose(0)
            compare(shell.form.artnet_listen_address, "127.0.0.1")
            compare(d.shown_text, "127.0.0.1 (lo)")
            compare(shell.form.artnet_listen_address_index, 0)
            wait(0)
            verify(shell.modified)
            shell.modified = false
            const before = changes.count
            d.choose(0)
            compare(changes.count, before)
            d.choose(5)
            compare(changes.count, before)
            compare(shell.form.artnet_bind_address, "")
            compare(shell.form.sacn_listen_address, "")
        }

        function test_each_toggle_inverts_its_own_field_data() {
            return [{ tag: "timecode", field: "artnet_enabled" }, { tag: "control", field: "artnet_control_enabled" },
                    { tag: "sacn", field: "sacn_control_enabled" }]
        }

        function test_each_toggle_inverts_its_own_field(row) {
            open()
            const t = part("toggle_" + row.field)
            mouseClick(t)
            const names = ["artnet_enabled", "artnet_control_enabled", "sacn_control_enabled"]
            for (const n of names)
                compare(shell.form[n], n === row.field, n)
            compare(t.label, "Enabled")
            mouseClick(t)
            compare(shell.form[row.field], false)
            compare(t.label, "Disabled")
        }

        function test_font_sizes_follow_the_scale_data() {
            return [{ tag: "0.7", scale: 0.7 }, { tag: "1.0", scale: 1.0 }, { tag: "1.2", scale: 1.2 }]
        }

        function test_font_sizes_follow_the_scale(row) {
            open()
            window.ui_scale = row.scale
            const page = shell.page_item
            fuzzyCompare(part("header_artnet").font.pixelSize, Math.round(20 * row.scale), 0.51)
            fuzzyCompare(page.header_size, 20 * row.scale, 1e-9)
            fuzzyCompare(page.toggle_caption_size, 18 * row.scale, 1e-9)
            fuzzyCompare(page.field_caption_size, 16 * row.scale, 1e-9)
            window.ui_scale = 1.0
        }

        function test_layout_and_widths() {
            open()
            const column = part("page_column")
            compare(column.x, 10)
            compare(column.y, 10)
            compare(column.width, shell.page_item.width - 20)
            compare(part("number_artnet_control_subnet").width, 60)
            compare(part("number_sacn_universe").width, 80)
            compare(part("number_sacn_channel").width, 60)
            // The section gap: 20 between the address row and "SACN Control".
            const row = part("artnet_address_row")
            compare(part("header_sacn").mapToItem(row.parent, 0, 0).y - (row.y + row.height), 20)
            // Subnet at the left, Channel at the right, Universe midway.
            const subnet = part("number_artnet_control_subnet").parent
            const channel = part("number_artnet_control_channel").parent
            const universe = part("number_artnet_control_universe").parent
            compare(subnet.x, 0)
            compare(channel.x + channel.width, row.width)
            fuzzyCompare(universe.x + universe.width / 2, row.width / 2, 0.5)
            // A toggle sits at the right end of its row, 60 wide.
            const t = part("toggle_artnet_enabled")
            compare(t.width, 60)
            compare(t.x + t.width, t.parent.width)
        }

        function test_short_or_narrow_page_scrolls_and_a_new_page_starts_at_the_top() {
            open()
            shell.height = 200
            shell.width = 300
            const page = shell.page_item
            verify(findChild(page, "vertical_bar").visible)
            verify(page.content_min_width > page.width)
            verify(part("page_column").width >= page.content_min_width - 20 - 1e-9)
            mouseWheel(page, 50, 50, 0, -240)
            verify(page.scroll_y > 0)
            mouseWheel(page, 50, 50, -240, 0)
            verify(page.scroll_x > 0)
            shell.current_page = 0
            shell.current_page = 6
            compare(shell.page_item.scroll_y, 0)
            compare(shell.page_item.scroll_x, 0)
            shell.width = 880
            shell.height = 680
            verify(!findChild(shell.page_item, "vertical_bar").visible)
        }
    }
    }
}
