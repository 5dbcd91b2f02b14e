import QtQuick
import QtTest
import Nembra.Ui
import "../../ui/settings/SettingsMath.js" as SettingsMath

Item {
    id: top
    width: 1000
    height: 800

    // The shell's part a page reaches: the form, its one write and the lists.
    QtObject {
        id: stub
        property var form: ({})
        property var midi_devices: ["Port A", "Port B"]
        property var interface_labels: ["127.0.0.1 (lo)", "10.77.0.1 (dummy0)"]
        property var interface_addresses: ["127.0.0.1", "10.77.0.1"]
        property var service_faults: ({})
        property int writes: 0
        onFormChanged: writes += 1
        function write_field(name, value) {
            form = SettingsMath.with_field(form, name, value)
        }
    }

    Component { id: midi_component; SettingsMidiPage { width: 500; height: 600 } }
    Component { id: osc_component; SettingsOscPage { width: 500; height: 600 } }

    function base_form() {
        return {
            midi_enabled: false, midi_clock_enabled: true, midi_timecode_enabled: false,
            midi_output_device: "Port B", midi_output_device_index: 1,
            midi_input_device: "", midi_input_device_index: -1,
            osc_enabled: false, osc_receiver_ip: "127.0.0.1", osc_receiver_ip_index: 0,
            osc_receiver_port: "9000", osc_sender_ip: "127.0.0.1", osc_sender_port: "9001",
            ma3_enabled: false, ma3_sender_address: "", ma3_sender_port: "8000",
            ma3_base_address: "/gma3/cmd", ma3_cmd_string: "Master 3.1 at BPM $BPM"
        }
    }

    TestCase {
        name: "SettingsMidiOsc"
        when: windowShown

        function make(component) {
            stub.form = base_form()
            stub.midi_devices = ["Port A", "Port B"]
            stub.interface_labels = ["127.0.0.1 (lo)", "10.77.0.1 (dummy0)"]
            stub.interface_addresses = ["127.0.0.1", "10.77.0.1"]
            stub.service_faults = ({})
            const page = createTemporaryObject(component, top)
            page.shell = stub
            stub.writes = 0
            laid_out(page)
            return page
        }

        // The column places its rows at the next polish; clicks and positions wait for it.
        function laid_out(page) {
            const help = findChild(page, "help")
            tryVerify(() => help.y > 0 && help.y === findChild(page, "help").y)
            wait(0)
        }

        function changed_fields(before, after) {
            return Object.keys(after).filter(k => before[k] !== after[k]).sort()
        }

        function test_toggle_split_data() {
            // caption 100, toggle text 40: the toggle reaches 60 at 100 + 40 + 2 * 20 = 180.
            return [
                { tag: "exactly caption + text", w: 140, caption: 100, toggle: 40 },
                { tag: "spare shared half and half", w: 160, caption: 110, toggle: 50 },
                { tag: "caption + 120 - text", w: 180, caption: 120, toggle: 60 },
                { tag: "wide row: caption grows", w: 400, caption: 340, toggle: 60 },
                { tag: "too narrow: no cell shrinks", w: 120, caption: 100, toggle: 40 }
            ]
        }
        function test_toggle_split(row) {
            const s = SettingsMath.toggle_split(row.w, 100, 40)
            compare(s.caption, row.caption)
            compare(s.toggle, row.toggle)
            compare(s.toggle_x, row.caption)
        }

        function test_toggles_write_the_negation_of_the_form_data() {
            return [
                { tag: "midi", page: midi_component, row: "midi_enabled" },
                { tag: "clock", page: midi_component, row: "midi_clock_enabled" },
                { tag: "timecode", page: midi_component, row: "midi_timecode_enabled" },
                { tag: "osc", page: osc_component, row: "osc_enabled" },
                { tag: "ma3", page: osc_component, row: "ma3_enabled" }
            ]
        }
        function test_toggles_write_the_negation_of_the_form(row) {
            const page = make(row.page)
            const toggle_row = findChild(page, row.row)
            const toggle = findChild(toggle_row, "toggle")
            const first = stub.form[row.row]
            const before = stub.form
            mouseClick(toggle)
            compare(stub.form[row.row], !first)
            compare(changed_fields(before, stub.form), [row.row])
            compare(toggle.is_on, !first)
            mouseClick(toggle)
            compare(stub.form[row.row], first)
            compare(stub.writes, 2)
            // Shown out of step with the form, a click still negates the form's value.
            toggle_row.is_on = !first
            mouseClick(toggle)
            compare(stub.form[row.row], !first)
        }

        function test_interface_pick_data() {
            return [
                { tag: "row 1", row: 1, ip: "10.77.0.1", index: 1, writes: 1 },
                { tag: "row 0", row: 0, ip: "127.0.0.1", index: 0, writes: 1 },
                { tag: "past the addresses", row: 2, ip: "127.0.0.1", index: 0, writes: 0 },
                { tag: "negative", row: -1, ip: "127.0.0.1", index: 0, writes: 0 }
            ]
        }
        function test_interface_pick(row) {
            const page = make(osc_component)
            stub.interface_labels = ["127.0.0.1 (lo)", "10.77.0.1 (dummy0)", "extra"]
            const dropdown = findChild(page, "osc_interface")
            dropdown.choose(row.row)
            compare(stub.form.osc_receiver_ip, row.ip)
            compare(stub.form.osc_receiver_ip_index, row.index)
            compare(stub.writes, row.writes)
            compare(dropdown.current_index, row.index)
        }

        function test_midi_pick_data() {
            return [
                { tag: "output row 0", name: "midi_output", field: "midi_output_device", row: 0, want: "Port A", index: 0 },
                { tag: "input row 1", name: "midi_input", field: "midi_input_device", row: 1, want: "Port B", index: 1 },
                { tag: "output past the list", name: "midi_output", field: "midi_output_device", row: 2, want: "", index: -1 }
            ]
        }
        function test_midi_pick(row) {
            const page = make(midi_component)
            const dropdown = findChild(page, row.name)
            dropdown.choose(row.row)
            compare(stub.form[row.field], row.want)
            compare(stub.form[row.field + "_index"], row.index)
            compare(dropdown.shown_text, row.want === "" ? "Not set" : row.want)
        }

        function test_missing_choices_data() {
            return [
                { tag: "midi input not set", page: midi_component, name: "midi_input", form: {}, want: "Not set" },
                { tag: "midi port gone", page: midi_component, name: "midi_output",
                  form: { midi_output_device: "Gone", midi_output_device_index: -1 }, want: "Gone (not found)" },
                { tag: "no midi ports", page: midi_component, name: "midi_output", devices: [],
                  form: { midi_output_device: "", midi_output_device_index: -1 }, want: "Not set" },
                { tag: "address gone", page: osc_component, name: "osc_interface",
                  form: { osc_receiver_ip: "10.9.9.9", osc_receiver_ip_index: -1 }, want: "10.9.9.9 (not found)" },
                { tag: "address not set", page: osc_component, name: "osc_interface",
                  form: { osc_receiver_ip: "", osc_receiver_ip_index: -1 }, want: "Not set" },
                { tag: "no interfaces", page: osc_component, name: "osc_interface", interfaces: [],
                  form: { osc_receiver_ip: "127.0.0.1", osc_receiver_ip_index: -1 }, want: "127.0.0.1 (not found)" }
            ]
        }
        function test_missing_choices(row) {
            const page = make(row.page)
            if (row.devices !== undefined)
                stub.midi_devices = row.devices
            if (row.interfaces !== undefined) {
                stub.interface_labels = row.interfaces
                stub.interface_addresses = row.interfaces
            }
            stub.form = Object.assign(base_form(), row.form)
            compare(findChild(page, row.name).shown_text, row.want)
        }

        function field(page, name) {
            return findChild(page, name).field
        }

        function test_keystrokes_reach_the_form_data() {
            return [
                { tag: "listen port", name: "osc_receiver_port" },
                { tag: "send port", name: "osc_sender_port" },
                { tag: "ma3 port", name: "ma3_sender_port" }
            ]
        }
        function test_keystrokes_reach_the_form(row) {
            const page = make(osc_component)
            const f = field(page, row.name)
            stub.form = SettingsMath.with_field(stub.form, row.name, "")
            f.forceActiveFocus()
            const seen = []
            for (const key of [Qt.Key_9, Qt.Key_A, Qt.Key_0, Qt.Key_0, Qt.Key_1]) {
                keyClick(key)
                seen.push(stub.form[row.name])
            }
            // A letter is refused: port fields take digits only.
            compare(seen, ["9", "9", "90", "900", "9001"])
        }

        function test_texts_are_stored_as_typed_and_empty_shows_placeholder_data() {
            return [
                { tag: "send address", name: "osc_sender_ip", placeholder: "127.0.0.1" },
                { tag: "ma3 base", name: "ma3_base_address", placeholder: "/gma3/cmd" },
                { tag: "ma3 template", name: "ma3_cmd_string", placeholder: "Master 3.1 at BPM $BPM" },
                { tag: "ma3 address", name: "ma3_sender_address", placeholder: "" }
            ]
        }
        function test_texts_are_stored_as_typed_and_empty_shows_placeholder(row) {
            const page = make(osc_component)
            const f = field(page, row.name)
            compare(f.placeholderText, row.placeholder)
            f.forceActiveFocus()
            f.selectAll()
            keyClick(Qt.Key_Delete)
            compare(stub.form[row.name], "")
            compare(f.text, "")
            keyClick(Qt.Key_Space)
            keyClick(Qt.Key_X)
            compare(stub.form[row.name], " x")
        }

        function test_port_warning_data() {
            return [
                { tag: "port", text: "9000", want: "" },
                { tag: "empty", text: "", want: "Not a port number: Apply uses 9000" },
                { tag: "too large", text: "65536", want: "Not a port number: Apply uses 9000" },
                { tag: "largest", text: "65535", want: "" }
            ]
        }
        function test_port_warning(row) {
            const page = make(osc_component)
            stub.form = SettingsMath.with_field(stub.form, "osc_sender_port", row.text)
            const warning = findChild(findChild(page, "osc_sender_port"), "warning")
            compare(warning.text, row.want)
            compare(warning.visible, row.want !== "")
            // A text field with no port fallback never warns.
            compare(findChild(findChild(page, "osc_sender_ip"), "warning").visible, false)
        }

        function test_fonts_follow_the_scale_data() {
            return [
                // Pixel sizes are whole: 12.6 and 14.4 round; the help never goes below 11.
                { tag: "0.7", scale: 0.7, caption: 13, help: 11 },
                { tag: "1.0", scale: 1.0, caption: 18, help: 12 },
                { tag: "1.2", scale: 1.2, caption: 22, help: 14 }
            ]
        }
        function test_fonts_follow_the_scale(row) {
            const win = createTemporaryObject(scaled_window, top, { ui_scale: row.scale })
            const page = createTemporaryObject(osc_component, win.contentItem)
            page.shell = stub
            const help = findChild(page, "help")
            fuzzyCompare(help.font.pixelSize, row.help, 0.01)
            const midi = createTemporaryObject(midi_component, win.contentItem)
            fuzzyCompare(findChild(midi, "help").font.pixelSize, row.help, 0.01)
            fuzzyCompare(findChild(findChild(page, "osc_receiver_port"), "caption").font.pixelSize, row.caption, 0.01)
            fuzzyCompare(findChild(findChild(midi, "midi_enabled"), "caption").font.pixelSize, row.caption, 0.01)
        }

        function test_a_narrow_page_wraps_the_help_and_scrolls() {
            const page = make(osc_component)
            const help = findChild(page, "help")
            const wide_height = help.height
            const below = findChild(page, "osc_receiver_port").y
            page.width = 220
            page.height = 300
            tryVerify(() => help.height > wide_height)
            tryCompare(findChild(page, "osc_receiver_port"), "y", below + help.height - wide_height)
            verify(page.content_height > page.height)
            verify(findChild(page, "vertical_bar").visible)
            verify(help.contentWidth <= help.width)
        }

        // A listener that could not start says why right under its switch, until it runs, and names
        // only input as off; output that cannot send says so under its port. Other services' causes
        // are not the OSC page's.
        function test_a_failed_listener_shows_its_cause_under_its_switch() {
            const page = make(osc_component)
            const fault = findChild(page, "osc_fault")
            const output = findChild(page, "osc_output_fault")
            verify(!fault.visible)
            compare(fault.height, 0)
            verify(!output.visible)
            stub.service_faults = { web: "could not listen on port 443" }
            verify(!fault.visible)
            stub.service_faults = { osc: "could not bind OSC listener to 127.0.0.1:8000 (Address already in use)" }
            tryVerify(() => fault.visible && fault.height > 0)
            compare(fault.text,
                    "Input not running: could not bind OSC listener to 127.0.0.1:8000 (Address already in use)")
            verify(!output.visible)
            const toggle = findChild(page, "osc_enabled")
            tryVerify(() => fault.y >= toggle.y + toggle.height && findChild(page, "help").y >= fault.y + fault.height)
            stub.service_faults = { osc_out: "OSC output cannot send: no OSC send address is set" }
            tryVerify(() => output.visible && output.height > 0)
            verify(!fault.visible)
            compare(output.text, "OSC output cannot send: no OSC send address is set")
            const port = findChild(page, "osc_sender_port")
            tryVerify(() => output.y >= port.y + port.height && findChild(page, "divider").y >= output.y + output.height)
            stub.service_faults = ({})
            verify(!fault.visible)
            verify(!output.visible)
        }

        // The help gives the ranges the program takes: a select up to the deck count, any of six
        // decks for a deck action.
        function test_the_help_gives_the_ranges_the_program_takes_data() {
            return [
                { tag: "select", address: "/deck/select", range: "0 to the deck count, at most 6" },
                { tag: "select_b", address: "/deck/select_b", range: "0 to the deck count, at most 6" },
                { tag: "record_cue", address: "/deck/record_cue", range: "1–6" },
                { tag: "add_to_setlist", address: "/deck/add_to_setlist", range: "1–6" },
                { tag: "live", address: "/live", range: "1 or 0" },
            ]
        }
        function test_the_help_gives_the_ranges_the_program_takes(row) {
            const help = findChild(make(osc_component), "help").text
            verify(help.indexOf("`" + row.address + "` (arg " + row.range + ")") >= 0, help)
        }

        function test_a_new_page_starts_at_the_top() {
            let page = make(osc_component)
            page.height = 200
            page.width = 300
            wait(0)
            mouseWheel(page, 100, 100, 0, -240)
            verify(page.scroll_y > 0)
            page.destroy()
            page = make(osc_component)
            compare(page.scroll_y, 0)
        }
    }

    Component {
        id: scaled_window
        Window {
            property real ui_scale: 1
            width: 500
            height: 700
            visible: true
        }
    }
}
