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
            shell.width = 1000
            shell.height = 900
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

        // What assistive technology reads, in tree order: the shown items that carry a role (a
        // text field has its role from the control, which sets it only once a reader is active).
        function accessible_nodes(item, out) {
            const names = {}
            names[Accessible.StaticText] = "text"
            names[Accessible.ComboBox] = "combo"
            names[Accessible.CheckBox] = "check"
            names[Accessible.EditableText] = "field"
            names[Accessible.Button] = "button"
            for (let i = 0; i < item.children.length; ++i) {
                const c = item.children[i]
                if (!c.visible)
                    continue
                const field = c.echoMode !== undefined && c.placeholderText !== undefined
                const role = field ? Accessible.EditableText : c.Accessible.role
                if (role !== Accessible.NoRole && !c.Accessible.ignored)
                    out.push((names[role] || "role " + role) + " " + (field ? c.text : c.Accessible.name))
                accessible_nodes(c, out)
            }
            return out
        }

        function test_accessible_order_data() {
            return [
                { tag: "without Fill + Key", flag: false, status: "Off.", capture: false },
                { tag: "with Fill + Key", flag: true, status: "Playing out 1080p50", capture: true },
                { tag: "empty status", flag: false, status: "", capture: false }
            ]
        }
        function test_accessible_order(data) {
            shell.video_out_device_flag = data.flag
            shell.video_out_status = data.status
            shell.video_out_device_index = 1
            shell.video_out_mode_index = 0
            shell.form = SettingsMath.with_field(shell.form, "video_out_enabled", data.capture)
            const toggle = caption => ["text " + caption, "check " + caption]
            const rate = data.capture ? "NDI Frame Rate (set by the capture card's video mode)" : "NDI Frame Rate"
            const want = [].concat(
                ["text Output Resolution", "combo 720p", "text 720p"],
                toggle("Full Monitor UI"), toggle("Enable NDI"),
                ["text " + rate, "field 30", "text NDI Waveform Window (seconds)", "field 4",
                 "text Capture Card Output (DeckLink, AJA, Bluefish, DELTACAST)"],
                toggle("Enable Capture Card Output"),
                ["text Device", "combo Card B", "text Card B", "button Refresh", "text Refresh",
                 "text Video Mode", "combo 1080p25", "text 1080p25"],
                toggle("Embed Timecode"), toggle("Closed Captions (Rida Dodu)"),
                data.flag ? toggle("Fill + Key") : [],
                ["text " + data.status])
            tryVerify(() => JSON.stringify(accessible_nodes(page(), [])) === JSON.stringify(want))
            compare(accessible_nodes(page(), []), want)
            // A pick shows through the shell's index, and the node names the new entry.
            shell.video_out_device_index = 0
            verify(accessible_nodes(page(), []).indexOf("combo Card A") > 0)
        }

        // The page takes 70 % of a 1000 px layout; every row is 20 less, with or without the bar.
        function test_column_widths_data() {
            return [
                { tag: "no scroll bar", height: 900, bar: false },
                { tag: "scroll bar", height: 300, bar: true }
            ]
        }
        function test_column_widths(data) {
            shell.video_out_device_flag = true
            shell.height = data.height
            compare(page().width, 700)
            tryCompare(findChild(page(), "vertical_bar"), "visible", data.bar)
            const column = child("column")
            const rows = []
            for (let i = 0; i < column.children.length; ++i)
                if (column.children[i].visible)
                    rows.push(column.children[i])
            compare(rows.length, 20)
            for (const row of rows)
                compare(row.width, 680, row.objectName)
            for (const name of ["full_ui_row", "ndi_row", "capture_row", "timecode_row", "captions_row", "key_row"]) {
                const box = findChild(child(name), "toggle")
                compare(box.x + box.width, 680, name)
            }
            const refresh = child("refresh")
            compare([refresh.x, refresh.width, refresh.height], [590, 90, 32])
            compare(child("device").width, 680 - 98)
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
