import QtQuick
import QtTest
import Nembra.Ui
import "../../ui/settings/SettingsMath.js" as SettingsMath

Item {
    id: top
    width: 1000
    height: 700

    QtObject {
        id: fake_bridge
        property int applied: 0
        property bool modified_when_applied: false
        function apply_settings() {
            applied += 1
            modified_when_applied = shell.modified
        }
    }

    SettingsShell {
        id: shell
        width: 624
        height: 504
        bridge: fake_bridge
        animate: false
    }

    Component {
        id: page_component
        Item {
            property var shell: null
            objectName: "test_page"
            Component.onCompleted: counter.made += 1
            Component.onDestruction: counter.gone += 1
        }
    }
    QtObject {
        id: counter
        property int made: 0
        property int gone: 0
    }

    Component {
        id: window_component
        SettingsWindow {}
    }

    TestCase {
        name: "SettingsWindow"
        when: windowShown

        function loaded_form(port) {
            return { port: port, ip: "10.0.0.5", ip_index: 1, fuzzy_matching: false, routing: [1, 2] }
        }

        // What the program does on opening: form first, then form_loaded false.
        function load(form) {
            shell.form = form
            shell.form_loaded = false
            wait(0)
        }

        function init() {
            shell.current_page = 0
            shell.pages = [null, null, null, null, null, null, null, null, null]
            load(loaded_form("3650"))
            shell.modified = false
            fake_bridge.applied = 0
        }

        function test_scale_data() {
            return [
                { tag: "700x600", w: 700, h: 600, want: 1.0 },
                { tag: "1000x600 height limits", w: 1000, h: 600, want: 1.0 },
                { tag: "560x900", w: 560, h: 900, want: 0.8 },
                { tag: "1400x1200 upper", w: 1400, h: 1200, want: 1.2 },
                { tag: "840x720 upper", w: 840, h: 720, want: 1.2 },
                { tag: "490x420 lower", w: 490, h: 420, want: 0.7 },
                { tag: "700x300 lower", w: 700, h: 300, want: 0.7 },
                { tag: "width not a number", w: NaN, h: 600, want: 1.0 }
            ]
        }

        function test_scale(row) {
            fuzzyCompare(SettingsMath.settings_window_scale(row.w, row.h), row.want, 1e-9)
        }

        function test_window_scale_follows_its_size() {
            const w = createTemporaryObject(window_component, top)
            compare(w.width, 640)
            compare(w.minimumWidth, 600)
            compare(w.minimumHeight, 400)
            w.width = 700
            w.height = 600
            fuzzyCompare(w.ui_scale, 1.0, 1e-9)
            w.width = 560
            w.height = 900
            fuzzyCompare(w.ui_scale, 0.8, 1e-9)
            compare(w.title, "Settings")
        }

        function test_a_load_is_not_an_edit_and_the_first_edit_is() {
            compare(shell.modified, false)
            shell.write_field("port", "4000")
            wait(0)
            compare(shell.modified, true)
            compare(shell.form.port, "4000")
            compare(shell.form.ip, "10.0.0.5")
        }

        function test_reopening_on_an_equal_form_still_sees_the_first_edit() {
            load(loaded_form("3650"))
            compare(shell.modified, false)
            shell.write_field("fuzzy_matching", !shell.form.fuzzy_matching)
            wait(0)
            compare(shell.modified, true)
        }

        function test_an_edit_undone_before_the_check_changes_nothing() {
            const before = shell.form
            shell.write_field("port", "4000")
            shell.form = before
            wait(0)
            compare(shell.modified, false)
            // A list with the same rows is the same field; an index alone is a change.
            shell.form = Object.assign({}, before, { routing: [1, 2] })
            wait(0)
            compare(shell.modified, false)
            shell.write_field("ip_index", 0)
            wait(0)
            compare(shell.modified, true)
        }

        function test_apply_runs_the_handler_then_clears_modified() {
            shell.write_field("port", "4000")
            wait(0)
            mouseClick(findChild(shell, "apply"))
            compare(fake_bridge.applied, 1)
            compare(fake_bridge.modified_when_applied, true)
            compare(shell.modified, false)
            // Apply with nothing modified applies again; without a handler it only clears.
            mouseClick(findChild(shell, "apply"))
            compare(fake_bridge.applied, 2)
            shell.bridge = null
            shell.modified = true
            mouseClick(findChild(shell, "apply"))
            compare(shell.modified, false)
            shell.bridge = fake_bridge
        }

        function test_apply_colour_data() {
            return [
                { tag: "0 ms", t: 0, modified: true, want: "#500000" },
                { tag: "250 ms", t: 250, modified: true, want: "#a50000" },
                { tag: "500 ms", t: 500, modified: true, want: "#c80000" },
                { tag: "1000 ms", t: 1000, modified: true, want: "#500000" },
                { tag: "500 ms unmodified", t: 500, modified: false, want: "#500000" }
            ]
        }

        function test_apply_colour(row) {
            shell.modified = row.modified
            shell.animation_time = row.t
            compare(shell.apply_background, Qt.tint(row.want, "transparent"))
            compare(String(findChild(shell, "apply").background), row.want)
        }

        function test_the_pulse_clock_runs_only_while_modified_and_shown() {
            const apply = findChild(shell, "apply")
            shell.animation_time = 0
            shell.animate = true
            shell.modified = true
            compare(apply.fades, false)
            tryVerify(() => shell.animation_time > 100, 2000)
            shell.modified = false
            compare(apply.fades, true)
            const stopped = shell.animation_time
            wait(100)
            compare(shell.animation_time, stopped)
            shell.modified = true
            shell.animate = false
            wait(100)
            compare(shell.animation_time, stopped)
            shell.modified = false
        }

        function test_tabs_data() {
            return [
                { tag: "Main", page: 0 }, { tag: "Audio", page: 1 }, { tag: "Midi", page: 2 },
                { tag: "OSC", page: 3 }, { tag: "DMX", page: 6 }, { tag: "Video", page: 4 },
                { tag: "Ableton Link/TCNet", page: 5 }, { tag: "Web", page: 7 }, { tag: "Look/Feel", page: 8 }
            ]
        }

        function test_tabs(row) {
            const button = findChild(shell, "tab_" + row.page)
            compare(button.text, row.tag)
            mouseClick(button)
            compare(shell.current_page, row.page)
            compare(findChild(shell, "page_name").text, row.tag)
            for (let p = 0; p < 9; ++p)
                compare(String(findChild(shell, "tab_" + p).background),
                        p === row.page ? "#3c3c3c" : "#282828")
        }

        function test_one_page_alive_and_edits_survive_a_switch() {
            const built = [page_component, page_component, null, null, null, null, page_component, null, null]
            counter.made = 0
            counter.gone = 0
            shell.pages = built
            compare(shell.page_item.objectName, "test_page")
            compare(shell.page_item.shell, shell)
            shell.write_field("port", "4100")
            mouseClick(findChild(shell, "tab_6"))
            mouseClick(findChild(shell, "tab_1"))
            // The same tab again makes nothing anew.
            mouseClick(findChild(shell, "tab_1"))
            compare(counter.made, 3)
            compare(counter.gone, 2)
            mouseClick(findChild(shell, "tab_0"))
            compare(shell.form.port, "4100")
            shell.current_page = 9
            compare(shell.page_item, null)
        }

        function test_split_data() {
            return [
                { tag: "1000 wide", w: 1000, column: 295.2, page: 688.8 },
                { tag: "600 wide", w: 600, column: 175.2, page: 408.8 }
            ]
        }

        function test_split(row) {
            const s = SettingsMath.content_split(row.w)
            fuzzyCompare(s.column, row.column, 1e-9)
            fuzzyCompare(s.page, row.page, 1e-9)
            shell.width = row.w - 16
            fuzzyCompare(findChild(shell, "tab_column").width, row.column, 1e-9)
            fuzzyCompare(findChild(shell, "page_area").width, row.page, 1e-9)
            shell.width = 624
        }

        function test_shell_defaults() {
            compare(shell.sample_rates, ["44100", "48000", "96000", "192000"])
            compare(shell.buffer_sizes.length, 5)
            compare(shell.midi_devices, ["Midi Device 1", "Midi Device 2"])
            compare(shell.audio_devices, ["default"])
            compare(shell.interface_addresses, ["127.0.0.1"])
            compare(shell.video_out_device_index, -1)
        }
    }
}
