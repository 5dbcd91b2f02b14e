import QtQuick
import QtTest
import Nembra.Ui
import "../../ui/settings/SettingsMath.js" as SettingsMath

Item {
    id: top
    width: 1000
    height: 800

    QtObject {
        id: fake_bridge
        property int checks: 0
        function check_for_updates() { checks += 1 }
        function apply_settings() {}
    }

    SettingsShell {
        id: shell
        width: 1000
        height: 760
        bridge: fake_bridge
        animate: false
        version: "4.3.15"
        interface_labels: ["127.0.0.1 (lo)", "10.0.0.2 (eth0)", "10.0.0.3 (eth1)"]
        interface_addresses: ["127.0.0.1", "10.0.0.2", "10.0.0.3"]
        audio_devices: ["Speakers (Jack)", "Phones (Jack)"]
        sample_rates: ["44100", "48000"]
        buffer_sizes: ["128", "256", "512", "1024", "2048"]
        audio_channel_count: 4
    }

    TestCase {
        name: "SettingsMainAudio"
        when: windowShown

        function base_form() {
            return { ip: "", ip_index: -1, port: "3650", multicast_mode: 2, encryption_key: "",
                     fuzzy_matching: false, fuzzy_threshold: 0.800000011920929, global_timecode_offset: 0,
                     fps: 0, ltc_enabled: true, timecode_gain: 0.5, device_name: "", device_name_index: -1,
                     sample_rate: "44100", sample_rate_index: 0, buffer_size: "512", buffer_size_index: 2,
                     metronome_enabled: false, metronome_gain: 0.5, metronome_offset_ms: 0,
                     ltc_channel_mask: 3, ltc_b_channel_mask: 0, metro_channel_mask: 12 }
        }

        function open(page, changes) {
            shell.current_page = -1
            shell.form = Object.assign(base_form(), changes || {})
            shell.form_loaded = false
            wait(0)
            shell.modified = false
            shell.current_page = page
            tryVerify(() => shell.page_item !== null)
            return shell.page_item
        }

        function child(name) {
            const found = findChild(shell.page_item, name)
            verify(found, name)
            return found
        }

        function test_frame_rate_rows_data() {
            return [
                { tag: "29.97fps", fps: 2, row: 3 },
                { tag: "30fps", fps: 3, row: 2 },
                { tag: "24fps", fps: 0, row: 0 }
            ]
        }
        function test_frame_rate_rows(row) {
            open(0, { fps: row.fps })
            const dropdown = child("frame_rate")
            compare(dropdown.current_index, row.row)
            compare(dropdown.shown_text, SettingsMath.frame_rate_texts[row.row])
            dropdown.choose(row.row === 3 ? 2 : 3)
            compare(shell.form.fps, row.row === 3 ? 3 : 2)
            dropdown.selected(7)
            compare(shell.form.fps, row.row === 3 ? 3 : 2)
        }

        function test_interface_pick_and_fallbacks() {
            open(0)
            const dropdown = child("interface")
            compare(dropdown.shown_text, "All interfaces")
            dropdown.choose(2)
            compare(shell.form.ip, "10.0.0.3")
            compare(shell.form.ip_index, 2)
            const before = shell.form
            dropdown.selected(3)
            compare(shell.form, before)
            open(0, { ip: "10.0.0.7", ip_index: -1 })
            compare(child("interface").shown_text, "10.0.0.7 (not found)")
        }

        function test_port_kept_as_typed_and_digits_only() {
            open(0)
            const field = child("port")
            field.forceActiveFocus()
            field.selectAll()
            keyClick(Qt.Key_Delete)
            for (const c of "37x00")
                keyClick(c)
            compare(shell.form.port, "3700")
            compare(field.text, "3700")
            compare(child("port_warning").text, "")
            tryCompare(shell, "modified", true)
        }

        function test_threshold_and_offset_text_data() {
            return [
                { tag: "1.5", text: "1.5", point: ".", want: 1.5, faulty: true },
                { tag: "empty", text: "", point: ".", want: 0, faulty: true },
                { tag: "0.5", text: "0.5", point: ".", want: 0.5, faulty: false },
                { tag: "de_DE 0,5", text: "0,5", point: ",", want: 0.5, faulty: false },
                { tag: "de_DE full stop", text: "0.5", point: ",", want: 0, faulty: true }
            ]
        }
        function test_threshold_and_offset_text(row) {
            const page = open(0)
            page.decimal_point = row.point
            const field = child("threshold")
            field.text = row.text
            field.textEdited()
            fuzzyCompare(shell.form.fuzzy_threshold, row.want, 1e-6)
            compare(field.faulty, row.faulty)
            compare(field.text, row.text)
        }

        function test_number_fields_show_the_stored_value() {
            open(0, { global_timecode_offset: 0, fuzzy_threshold: 0.800000011920929 })
            compare(child("offset").text, "0")
            compare(child("threshold").text, "0.8")
            open(0, { global_timecode_offset: -1.5 })
            compare(child("offset").text, "-1.5")
            compare(SettingsMath.float_text(0.800000011920929, ","), "0,8")
        }

        function test_toggles_clicked_twice_restore_data() {
            return [
                { tag: "fuzzy", page: 0, name: "fuzzy_toggle", field: "fuzzy_matching" },
                { tag: "ltc", page: 1, name: "ltc_enabled", field: "ltc_enabled" },
                { tag: "metronome", page: 1, name: "metronome_enabled", field: "metronome_enabled" }
            ]
        }
        function test_toggles_clicked_twice_restore(row) {
            open(row.page)
            const first = shell.form[row.field]
            const toggle = child(row.name)
            mouseClick(toggle)
            compare(shell.form[row.field], !first)
            compare(toggle.is_on, !first)
            mouseClick(toggle)
            compare(shell.form[row.field], first)
        }

        function test_check_for_update_and_version() {
            open(0)
            fake_bridge.checks = 0
            mouseClick(child("check_update"))
            compare(fake_bridge.checks, 1)
            wait(0)
            compare(shell.modified, false)
            compare(child("version").text, "Version 4.3.15")
            shell.update_status = "Up to date (4.3.15)"
            compare(child("update_status").text, "Up to date (4.3.15)")
            shell.update_status = ""
        }

        function test_rows_span_the_page_with_fields_at_the_right() {
            const page = open(0)
            compare(page.width, 700)
            const row = child("offset_row")
            compare(row.width, 680)
            const offset = child("offset")
            compare(offset.width, 70)
            compare(offset.x + offset.width, 680)
            const threshold = child("threshold")
            const toggle = child("fuzzy_toggle")
            compare(threshold.x + 80, toggle.x)
            compare(toggle.x + toggle.width, 680)
        }

        function test_key_is_masked_until_shown() {
            open(0)
            const key = child("key")
            compare(key.echoMode, TextInput.Password)
            compare(key.placeholderText, "32 bit key")
            mouseClick(findChild(key, "reveal_button"))
            compare(key.echoMode, TextInput.Normal)
            key.text = " k "
            key.textEdited()
            compare(shell.form.encryption_key, " k ")
        }

        // A press on the knob gives the slider the keyboard without moving it; the arrow keys then
        // step the form by the slider's step and stop at the ends.
        function test_a_clicked_slider_steps_the_form_by_key_data() {
            return [
                { tag: "LTC gain right", name: "timecode_gain", field: "timecode_gain", keys: [Qt.Key_Right],
                  want: 0.51 },
                { tag: "LTC gain left twice", name: "timecode_gain", field: "timecode_gain",
                  keys: [Qt.Key_Left, Qt.Key_Left], want: 0.48 },
                { tag: "metronome gain right", name: "metronome_gain", field: "metronome_gain", keys: [Qt.Key_Right],
                  want: 0.51 },
                { tag: "offset left", name: "metronome_offset", field: "metronome_offset_ms", keys: [Qt.Key_Left],
                  want: -1 },
                { tag: "offset at the top", name: "metronome_offset", field: "metronome_offset_ms", start: 200,
                  keys: [Qt.Key_Right, Qt.Key_Right], want: 200 },
            ]
        }
        function test_a_clicked_slider_steps_the_form_by_key(row) {
            const changes = {}
            changes[row.field] = row.start === undefined ? (row.field === "metronome_offset_ms" ? 0 : 0.5) : row.start
            open(1, changes)
            const slider = child(row.name)
            const knob = slider.handle
            mousePress(slider, knob.x + knob.width / 2, knob.y + knob.height / 2)
            mouseRelease(slider, knob.x + knob.width / 2, knob.y + knob.height / 2)
            verify(slider.activeFocus)
            compare(shell.form[row.field], changes[row.field])
            for (const key of row.keys) {
                keyClick(key)
                compare(slider.value, shell.form[row.field])
            }
            fuzzyCompare(shell.form[row.field], row.want, 1e-9)
            tryCompare(shell, "modified", row.want !== changes[row.field])
        }

        // Tab moves the keyboard from the metronome gain to the offset slider, whose keys then step it.
        function test_tab_reaches_the_offset_slider() {
            open(1, { metronome_offset_ms: 10 })
            child("metronome_gain").forceActiveFocus()
            keyClick(Qt.Key_Tab)
            verify(child("metronome_offset").activeFocus)
            keyClick(Qt.Key_Right)
            compare(shell.form.metronome_offset_ms, 11)
            compare(child("offset_readout").text, "11 ms")
        }

        // Steps made without the keys (increase(), decrease(), an assistive increment or decrement)
        // reach the form, and the slider still follows the form afterwards.
        function test_steps_without_keys_reach_the_form_data() {
            return [
                { tag: "increase()", step: s => s.increase(), want: 0.51 },
                { tag: "decrease()", step: s => s.decrease(), want: 0.49 },
                { tag: "assistive increment", step: s => s.Accessible.increaseAction(), want: 0.51 },
                { tag: "assistive decrement", step: s => s.Accessible.decreaseAction(), want: 0.49 },
                { tag: "assistive set-value", step: s => { s.value = 0.25 }, want: 0.25 },
            ]
        }
        function test_steps_without_keys_reach_the_form(row) {
            open(1, { metronome_gain: 0.5 })
            const slider = child("metronome_gain")
            row.step(slider)
            fuzzyCompare(shell.form.metronome_gain, row.want, 1e-9)
            compare(shell.form.timecode_gain, 0.5)
            shell.write_field("metronome_gain", 0.8)
            compare(slider.value, 0.8)
        }

        // A drag writes the form on every move; the release leaves it where the knob is.
        function test_a_drag_writes_the_form_as_it_goes() {
            open(1, { timecode_gain: 0.2 })
            const slider = child("timecode_gain")
            const y = slider.height / 2
            let x = slider.handle.x + slider.handle.width / 2
            mousePress(slider, x, y)
            for (let i = 0; i < 4; ++i) {
                x += 30
                mouseMove(slider, x, y)
                compare(shell.form.timecode_gain, slider.value)
            }
            mouseRelease(slider, x, y)
            verify(shell.form.timecode_gain > 0.3, shell.form.timecode_gain)
            compare(shell.form.timecode_gain, slider.value)
        }

        // A stored offset outside the range is shown at the end and left alone until the slider moves.
        function test_a_stored_offset_out_of_range_is_kept_until_moved() {
            open(1, { metronome_offset_ms: 500 })
            const slider = child("metronome_offset")
            compare(slider.value, 200)
            compare(child("offset_readout").text, "500 ms")
            wait(0)
            verify(!shell.modified)
            slider.forceActiveFocus()
            keyClick(Qt.Key_Left)
            compare(shell.form.metronome_offset_ms, 199)
        }

        function test_offset_readout_data() {
            return [
                { tag: "0", ms: 0, want: "0 ms" },
                { tag: "12.4", ms: 12.4, want: "12 ms" },
                { tag: "12.5", ms: 12.5, want: "13 ms" },
                { tag: "-0.3", ms: -0.3, want: "0 ms" },
                { tag: "-12.5", ms: -12.5, want: "-13 ms" },
                { tag: "199.6", ms: 199.6, want: "200 ms" }
            ]
        }
        function test_offset_readout(row) {
            open(1, { metronome_offset_ms: row.ms })
            compare(child("offset_readout").text, row.want)
        }

        function test_choice_fallbacks_and_picks() {
            open(1, { buffer_size: "300", buffer_size_index: -1, device_name: "", device_name_index: -1 })
            compare(child("buffer_size").shown_text, "300 (not found)")
            compare(child("device").shown_text, "Default device")
            child("buffer_size").selected(9)
            compare(shell.form.buffer_size, "")
            open(1, { device_name: "Gone", device_name_index: -1 })
            compare(child("device").shown_text, "Gone (not found)")
        }

        function test_device_pick_refinds_the_rate() {
            open(1, { sample_rate: "96000", sample_rate_index: -1 })
            const order = []
            const refresh = name => {
                order.push("signal " + name)
                shell.sample_rates = ["48000", "96000"]
            }
            shell.audio_device_selected.connect(refresh)
            child("device").choose(1)
            shell.audio_device_selected.disconnect(refresh)
            compare(order, ["signal Phones (Jack)"])
            compare(shell.form.device_name, "Phones (Jack)")
            compare(shell.form.device_name_index, 1)
            compare(shell.form.sample_rate_index, 1)
            shell.sample_rates = ["44100", "48000"]
        }

        function test_matrix_colours_and_toggles_data() {
            return [
                { tag: "1", mask: 1, bit: 0, colours: [true, false, false, false], after: 0 },
                { tag: "2", mask: 2, bit: 0, colours: [false, true, false, false], after: 3 },
                { tag: "3 -> 1", mask: 3, bit: 1, colours: [true, true, false, false], after: 1 },
                { tag: "1 -> 3", mask: 1, bit: 1, colours: [true, false, false, false], after: 3 },
                { tag: "12 -> 13", mask: 12, bit: 0, colours: [false, false, true, true], after: 13 },
                { tag: "-1 -> -2", mask: -1, bit: 0, colours: [true, true, true, true], after: -2 }
            ]
        }
        function test_matrix_colours_and_toggles(row) {
            open(1, { ltc_channel_mask: row.mask })
            for (let i = 0; i < 4; ++i) {
                const cell = child("cell_ltc_channel_mask_" + i)
                compare(cell.active, row.colours[i], "channel " + i)
                compare(String(cell.color), row.colours[i] ? "#287828" : "#323232")
            }
            mouseClick(child("cell_ltc_channel_mask_" + row.bit))
            compare(shell.form.ltc_channel_mask, row.after)
            compare(shell.form.metro_channel_mask, 12)
        }

        function test_matrix_geometry_and_limits() {
            open(1)
            const matrix = child("routing")
            matrix.width = 300
            const xs = [2, 54.5, 107, 159.5]
            for (let i = 0; i < 4; ++i)
                fuzzyCompare(child("cell_ltc_channel_mask_" + i).x, xs[i], 1e-9)
            compare(SettingsMath.toggle_channel(0, 31), -2147483648)
            compare(SettingsMath.toggle_channel(-2147483648, 31), 0)
            shell.audio_channel_count = 40
            compare(matrix.shown_count, 32)
            verify(child("overflow_line").visible)
            shell.audio_channel_count = 0
            compare(matrix.implicitWidth, 90)
            shell.audio_channel_count = 4
        }

        function test_fuzzy_help_opens_at_rest_and_goes_with_the_pointer_or_the_page() {
            open(0)
            const help = child("fuzzy_help")
            const caption = help.parent
            compare(help.width, Math.ceil(caption.contentWidth))
            compare(help.height, caption.height)
            compare(help.text, "Uses pattern matching to find track titles close in similarity.")
            // A pointer that keeps moving opens nothing.
            for (let i = 0; i < 6; ++i) {
                mouseMove(help, 10 + 6 * i, 5)
                wait(200)
            }
            verify(!help.shown)
            mouseMove(help, 60, 6)
            wait(300)
            verify(!help.shown)
            tryVerify(() => help.shown, 1000)
            compare(help.tip.x, 60)
            compare(help.tip.y, 14)
            mouseClick(help, 60, 6)
            verify(help.shown)
            mouseMove(shell, 400, caption.mapToItem(shell, 0, 0).y + 200)
            tryVerify(() => !help.shown)
            // Open when the page goes: it goes too.
            mouseMove(help, 30, 6)
            tryVerify(() => help.shown, 1500)
            const tip = help.tip
            shell.current_page = 1
            tryVerify(() => !tip || !tip.visible)
        }

        function test_typed_texts_survive_a_tab_switch() {
            open(0)
            let key = child("key")
            key.text = "k3y"
            key.textEdited()
            let threshold = child("threshold")
            threshold.text = ""
            threshold.textEdited()
            shell.current_page = 1
            tryVerify(() => findChild(shell.page_item, "routing") !== null)
            shell.current_page = 0
            tryVerify(() => findChild(shell.page_item, "key") !== null)
            compare(child("key").text, "k3y")
            // The emptied threshold stored 0 and shows it on the new page.
            compare(child("threshold").text, "0")
            compare(shell.form.fuzzy_threshold, 0)
        }

        function text_item(item, text) {
            if (item.text === text && item.font !== undefined)
                return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = text_item(item.children[i], text)
                if (found)
                    return found
            }
            return null
        }

        function test_captions_follow_the_window_scale_data() {
            return [
                { tag: "0.7", scale: 0.7, caption: 13 },
                { tag: "1.0", scale: 1.0, caption: 18 },
                { tag: "1.2", scale: 1.2, caption: 22 }
            ]
        }
        function test_captions_follow_the_window_scale(row) {
            const win = createTemporaryObject(scaled_window, top, { ui_scale: row.scale })
            const main = createTemporaryObject(main_page_component, win.contentItem, { shell: shell })
            const audio = createTemporaryObject(audio_page_component, win.contentItem, { shell: shell })
            for (const [page, caption] of [[main, "Frame Rate"], [main, "YRP Listen Port"], [audio, "Audio Device"]]) {
                const found = text_item(page, caption)
                verify(found, caption)
                fuzzyCompare(found.font.pixelSize, row.caption, 0.01)
            }
        }

        // Many channels in the 640 x 520 window: every header's text is whole and clear of its
        // neighbours, the cells are equal shares of the cell box, and the page keeps the
        // matrix's minimum width + 20 and scrolls sideways by its bar, dragged with the pointer.
        function test_many_channels_keep_their_headers_whole_data() {
            return [ { tag: "16", channels: 16 }, { tag: "32", channels: 32 } ]
        }
        function test_many_channels_keep_their_headers_whole(row) {
            shell.width = 640
            shell.height = 520
            shell.audio_channel_count = row.channels
            const page = open(1)
            const matrix = child("routing")
            const frame = child("frame")
            compare(frame.content_min_width, Math.ceil(matrix.implicitWidth) + 20)
            verify(matrix.width >= matrix.implicitWidth - 0.01, "the matrix gets its minimum: " + matrix.width)
            const headers = []
            for (let i = 0; i < row.channels; ++i) {
                const header = child("header_" + i)
                const text = findChild(header, "channel_header")
                compare(text.text, "Ch " + (i + 1))
                verify(text.implicitWidth <= header.width + 0.01, text.text + " fits its header")
                headers.push(text.mapToItem(matrix, 0, 0, text.implicitWidth, text.height))
            }
            for (let i = 1; i < row.channels; ++i)
                verify(headers[i - 1].x + headers[i - 1].width < headers[i].x,
                       "Ch " + i + " ends before Ch " + (i + 1) + " begins")
            const share = (matrix.width - 8 - 82) / row.channels
            for (const i of [0, row.channels - 1]) {
                const cell = child("cell_metro_channel_mask_" + i)
                fuzzyCompare(cell.width, share - 2, 1e-4)
                fuzzyCompare(cell.x, i * share + 2, 1e-4)
            }
            verify(share - 2 >= 24, "cells " + (share - 2) + " wide")

            const bar = child("horizontal_bar")
            verify(bar.visible, "the page is narrower than its rows")
            compare(page.page_view.contentX, 0)
            const y = page.height - 5
            mousePress(page, 10, y)
            compare(page.page_view.contentX, 0, "a press on the thumb grabs it")
            mouseMove(page, 40, y)
            mouseMove(page, 70, y)
            verify(page.page_view.contentX > 0, "the drag scrolls the page")
            mouseRelease(page, 70, y)
            mousePress(page, page.width - 3, y)
            mouseRelease(page, page.width - 3, y)
            fuzzyCompare(page.page_view.contentX, page.page_view.contentWidth - page.page_view.width, 0.01)
            const last = child("cell_metro_channel_mask_" + (row.channels - 1))
            verify(last.mapToItem(page, last.width, 0).x <= page.width, "the last channel comes into view")
            mousePress(page, 2, y)
            mouseRelease(page, 2, y)
            compare(page.page_view.contentX, 0, "and back to the left edge")

            shell.width = 1000
            shell.height = 760
            shell.audio_channel_count = 4
            tryVerify(() => !bar.visible, 1000, "a wide page has no sideways bar")
        }

        function test_matrix_keeps_bits_of_hidden_channels() {
            shell.audio_channel_count = 8
            open(1, { ltc_channel_mask: 0 })
            mouseClick(child("cell_ltc_channel_mask_7"))
            compare(shell.form.ltc_channel_mask, 128)
            shell.audio_channel_count = 2
            mouseClick(child("cell_ltc_channel_mask_0"))
            compare(shell.form.ltc_channel_mask, 129)
            shell.audio_channel_count = 4
        }
    }

    Component { id: main_page_component; SettingsMainPage { anchors.fill: parent } }
    Component { id: audio_page_component; SettingsAudioPage { anchors.fill: parent } }
    Component {
        id: scaled_window
        Window {
            property real ui_scale: 1
            width: 700
            height: 700
            visible: true
        }
    }
}
