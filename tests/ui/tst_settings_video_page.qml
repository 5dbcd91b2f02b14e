import QtQuick
import QtTest
import Nembra.Ui
import "../../ui/settings/SettingsMath.js" as SettingsMath

Item {
    id: top
    width: 1000
    height: 900

    SettingsShell {
        id: shell
        width: 1000
        height: 900
        animate: false
        property var calls: []
        onVideo_out_device_selected: row => calls = calls.concat(["device(" + row + ")"])
        onVideo_out_mode_selected: row => calls = calls.concat(["mode(" + row + ")"])
        onRefresh_video_devices: calls = calls.concat(["refresh"])
        onVideo_out_resolution_changed: calls = calls.concat(["resolution(" + shell.form.monitor_resolution + ")"])
    }

    Component {
        id: window_component
        SettingsWindow {}
    }

    TestCase {
        name: "SettingsVideoPage"
        when: windowShown

        function base_form() {
            return { monitor_resolution: 0, ndi_full_ui: false, ndi_enabled: false, ndi_frame_rate: "30",
                     ndi_window_seconds: "4", video_out_enabled: false, video_out_timecode: false,
                     video_out_captions: false, video_out_key: false }
        }

        function init() {
            shell.current_page = 0
            shell.form = base_form()
            shell.video_out_devices = ["Card A", "Card B"]
            shell.video_out_device_index = -1
            shell.video_out_modes = ["1080p25", "1080p50"]
            shell.video_out_mode_index = -1
            shell.video_out_device_flag = false
            shell.video_out_status = "Off."
            shell.current_page = 4
            shell.calls = []
        }

        function page() { return shell.page_item }
        function child(name) { return findChild(page(), name) }
        function pick(dropdown, row) { dropdown.selected(row) }

        function test_picks_data() {
            return [
                { tag: "resolution 1080p", name: "resolution", row: 1, device: -1,
                  calls: ["resolution(1)"], resolution: 1 },
                { tag: "resolution shown entry again", name: "resolution", row: 0, device: -1,
                  calls: ["resolution(0)"], resolution: 0 },
                { tag: "card", name: "device", row: 1, device: -1, calls: ["device(1)"], resolution: 0 },
                { tag: "mode without a card chooses the first", name: "mode", row: 1, device: -1,
                  calls: ["device(0)", "mode(1)"], resolution: 0 },
                { tag: "mode with a card", name: "mode", row: 1, device: 1, calls: ["mode(1)"], resolution: 0 }
            ]
        }
        function test_picks(data) {
            shell.video_out_device_index = data.device
            const before = shell.form
            pick(child(data.name), data.row)
            compare(shell.calls, data.calls)
            compare(shell.form.monitor_resolution, data.resolution)
            if (data.name !== "resolution")
                verify(shell.form === before)
            // The dropdowns follow the shell, never their own pick.
            compare(child("device").current_index, data.device)
        }

        function test_toggles_invert_their_field_data() {
            return [
                { tag: "full ui", row: "full_ui_row", field: "ndi_full_ui" },
                { tag: "ndi", row: "ndi_row", field: "ndi_enabled" },
                { tag: "capture", row: "capture_row", field: "video_out_enabled" },
                { tag: "timecode", row: "timecode_row", field: "video_out_timecode" },
                { tag: "captions", row: "captions_row", field: "video_out_captions" }
            ]
        }
        function test_toggles_invert_their_field(data) {
            const box = findChild(child(data.row), "toggle")
            for (const expected of [true, false]) {
                mouseClick(box)
                compare(shell.form[data.field], expected)
                compare(box.is_on, expected)
            }
            compare(shell.calls, [])
        }

        function test_fill_and_key_row_data() {
            return [
                { tag: "neither", flag: false, key: false, shown: false },
                { tag: "card can key", flag: true, key: false, shown: true },
                { tag: "form keeps key", flag: false, key: true, shown: true },
                { tag: "both", flag: true, key: true, shown: true }
            ]
        }
        function test_fill_and_key_row(data) {
            const status = child("status")
            const captions = child("captions_row")
            tryVerify(() => status.y === captions.y + captions.height + 10)
            shell.video_out_device_flag = data.flag
            shell.form = SettingsMath.with_field(shell.form, "video_out_key", data.key)
            const row = child("key_row")
            compare(row !== null, data.shown)
            if (data.shown) {
                tryVerify(() => status.y === captions.y + captions.height + 10 + row.height + 10)
                compare(findChild(row, "toggle").is_on, data.key)
            }
        }

        function test_capture_output_disables_the_frame_rate() {
            const field = child("frame_rate")
            const label = child("frame_rate_label")
            shell.form = SettingsMath.with_field(shell.form, "ndi_frame_rate", "29.97")
            compare(label.text, "NDI Frame Rate")
            verify(field.enabled)
            mouseClick(findChild(child("capture_row"), "toggle"))
            compare(label.text, "NDI Frame Rate (set by the capture card's video mode)")
            verify(!field.enabled)
            compare(field.text, "29.97")
        }

        function test_dropdown_texts_data() {
            return [
                { tag: "cards, none chosen", devices: ["Card A"], index: -1, text: "Choose a capture card" },
                { tag: "no cards", devices: [], index: -1, text: "No capture card found" },
                { tag: "chosen", devices: ["Card A", "Card B"], index: 1, text: "Card B" },
                { tag: "saved card away", devices: ["X1 (not connected)", "Card A"], index: 0,
                  text: "X1 (not connected)" }
            ]
        }
        function test_dropdown_texts(data) {
            shell.video_out_devices = data.devices
            shell.video_out_device_index = data.index
            compare(child("device").shown_text, data.text)
            shell.video_out_modes = []
            compare(child("mode").shown_text, "Choose a device first")
            compare(child("resolution").shown_text, "720p")
            shell.form = SettingsMath.with_field(shell.form, "monitor_resolution", 1)
            compare(child("resolution").shown_text, "1080p")
        }

        function test_number_warnings_data() {
            return [
                { tag: "rate", text: "25", warning: "" },
                { tag: "rate with spaces", text: " 25 ", warning: "" },
                { tag: "empty", text: "", warning: "Not a number: Apply uses 30" },
                { tag: "word", text: "abc", warning: "Not a number: Apply uses 30" },
                { tag: "zero", text: "0", warning: "Not a number: Apply uses 30" },
                { tag: "comma", text: "29,97", warning: "Not a number: Apply uses 30" }
            ]
        }
        function test_number_warnings(data) {
            shell.form = SettingsMath.with_field(shell.form, "ndi_frame_rate", data.text)
            compare(child("frame_rate_warning").text, data.warning)
            compare(SettingsMath.decimal_warning(data.text, 4), data.warning.replace("30", "4"))
        }

        function test_refresh_only_asks() {
            const before = shell.form
            mouseClick(child("refresh"))
            compare(shell.calls, ["refresh"])
            verify(shell.form === before)
        }

        function test_narrow_page_wraps_and_scrolls() {
            shell.width = 320
            shell.height = 300
            const header = child("capture_header")
            verify(header.lineCount > 1)
            verify(header.width <= page().width - 20)
            verify(page().content_height > page().height)
            verify(findChild(page(), "vertical_bar").visible)
            shell.width = 1000
            shell.height = 900
        }

        function test_fonts_follow_the_scale_data() {
            return [
                { tag: "0.7", w: 600, h: 400, label: 12.6, status: 11 },
                { tag: "1.0", w: 700, h: 600, label: 18, status: 13 },
                { tag: "1.2", w: 840, h: 720, label: 21.6, status: 15.6 }
            ]
        }
        function test_fonts_follow_the_scale(data) {
            const w = createTemporaryObject(window_component, top)
            w.width = data.w
            w.height = data.h
            const area = findChild(w.contentItem, "page_area")
            area.parent.current_page = 4
            const p = area.item
            fuzzyCompare(p.label_size, data.label, 0.01)
            fuzzyCompare(findChild(p, "resolution_label").font.pixelSize, data.label, 1)
            fuzzyCompare(findChild(p, "status").font.pixelSize, data.status, 1)
        }
    }
}
