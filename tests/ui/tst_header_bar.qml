import QtQuick
import QtTest
import Nembra.Ui

Item {
    width: 900
    height: 600

    HeaderBar { id: header; width: 700 }

    TestCase {
        name: "HeaderBar"
        when: windowShown

        property var fired: []

        function initTestCase() {
            const names = ["export_project", "import_project", "open_actions", "open_chat", "open_control_pad",
                           "open_cue_editor", "open_cue_list", "open_cue_window", "open_midi_mapping",
                           "open_monitor", "open_global_script", "open_setlist", "open_settings",
                           "open_timecode_b"]
            for (const n of names)
                header[n].connect(() => fired.push(n))
        }

        function init() {
            fired = []
            header.show_settings_button = false
        }

        function test_menu_ids_data() {
            return [
                { tag: "Chat", id: 1, want: ["open_chat"] },
                { tag: "Actions", id: 2, want: ["open_actions"] },
                { tag: "Cue Display", id: 3, want: ["open_cue_window"] },
                { tag: "Global Script", id: 4, want: ["open_global_script"] },
                { tag: "Import Project", id: 5, want: ["import_project"] },
                { tag: "Export Project", id: 6, want: ["export_project"] },
                { tag: "Cue Editor", id: 7, want: ["open_cue_editor"] },
                { tag: "MIDI Mapping", id: 8, want: ["open_midi_mapping"] },
                { tag: "Timecode B", id: 9, want: ["open_timecode_b"] },
                { tag: "id 0 is ignored", id: 0, want: [] },
                { tag: "id 10 is ignored", id: 10, want: [] },
                { tag: "near an id counts", id: 9.0000001, want: ["open_timecode_b"] }
            ]
        }

        function test_menu_ids(row) {
            header.activate(row.id)
            compare(fired, row.want)
        }

        function test_tabs_raise_their_callbacks() {
            mouseClick(findChild(header, "tab_setlist"))
            mouseClick(findChild(header, "tab_cuelist"))
            mouseClick(findChild(header, "tab_monitor"))
            mouseClick(findChild(header, "tab_control"))
            compare(fired, ["open_setlist", "open_cue_list", "open_monitor", "open_control_pad"])
        }

        function test_choosing_the_fourth_entry_opens_timecode_b() {
            const more = findChild(header, "more_button")
            mouseClick(more)
            verify(more.menu_open)
            // Rows are 36 px high from 4 px under the button; the fourth entry is "Timecode B".
            mouseClick(more, 20, more.height + 4 + 3 * 36 + 18)
            compare(fired, ["open_timecode_b"])
            tryCompare(more, "menu_open", false)
        }

        function test_settings_button_only_when_asked() {
            const more = findChild(header, "more_button")
            compare(findChild(header, "settings_button"), null)
            header.show_settings_button = true
            waitForRendering(header)
            const settings = findChild(header, "settings_button")
            verify(settings !== null)
            compare(settings.width, 50)
            const at = settings.mapToItem(header, 0, 0)
            fuzzyCompare(at.x, more.mapToItem(header, 0, 0).x + more.width + 10, 1)
            compare(at.x + 50, header.width)
            mouseClick(settings)
            compare(fired, ["open_settings"])
        }
    }
}
