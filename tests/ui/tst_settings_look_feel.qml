import QtQuick
import QtTest
import Nembra.Ui
import "../../ui/settings/SettingsMath.js" as SettingsMath
import "../../ui/settings/LookFeelMath.js" as LookFeelMath

Item {
    id: top
    width: 1000
    height: 700

    SettingsShell {
        id: shell
        width: 700
        height: 600
        animate: false
        property int writes: 0
        onFormChanged: writes += 1
    }

    TestCase {
        name: "SettingsLookFeelPage"
        when: windowShown

        function base_form() {
            return {
                port: "3650", ip: "10.0.0.5", routing: [1, 2], fader_control_mode: 1,
                track_logging_enabled: false, always_request_waveforms: true, float_on_top: false,
                restore_window_layout: false, two_decks_mode: false, deck_count: 6,
                waveform_shader: 5, hsv_h: 0.25, hsv_s: 0.3, hsv_v: 0.8, glow: false,
                waveform_cues: true, deck_cue_lists: true
            }
        }

        function open_page(changes) {
            shell.current_page = 0
            shell.form = SettingsMath.with_fields(base_form(), changes || {})
            shell.form_loaded = false
            shell.current_page = 8
            wait(0)
            shell.writes = 0
            shell.modified = false
            return shell.page_item
        }

        function child(name) {
            return findChild(shell.page_item, name)
        }
        function picker() {
            return child("picker_slot").item
        }
        function options(decks) {
            const entries = []
            for (let i = 0; i < decks.children.length; ++i) {
                const c = decks.children[i]
                if (c.text !== undefined && c.checked !== undefined)
                    entries.push(c)
            }
            return entries
        }

        // What a write changed: the names of the fields that differ.
        function changed_fields(before, after) {
            const names = []
            for (const k of Object.keys(after)) {
                const a = { v: before[k] }, b = { v: after[k] }
                if (!SettingsMath.forms_equal(a, b))
                    names.push(k)
            }
            return names.sort()
        }

        function test_swatch_data() {
            return [
                { tag: "h 0", h: 0, s: 1, v: 1, want: [255, 0, 0] },
                { tag: "h 1", h: 1, s: 1, v: 1, want: [255, 0, 0] },
                { tag: "h 0.5", h: 0.5, s: 1, v: 1, want: [0, 255, 255] },
                { tag: "h 1/3", h: 1 / 3, s: 1, v: 1, want: [0, 255, 0] },
                { tag: "h 2/3", h: 2 / 3, s: 1, v: 1, want: [0, 0, 255] },
                { tag: "grey half rounds down", h: 0, s: 0, v: 0.5, want: [127, 127, 127] },
                { tag: "white", h: 0.7, s: 0, v: 1, want: [255, 255, 255] },
                { tag: "v 0 black", h: 0.4, s: 0.6, v: 0, want: [0, 0, 0] },
                { tag: "0.25 0.5 0.8", h: 0.25, s: 0.5, v: 0.8, want: [153, 204, 102] },
                { tag: "0.1 0.5 0.5", h: 0.1, s: 0.5, v: 0.5, want: [127, 102, 64] },
                { tag: "negative hue", h: -0.25, s: 1, v: 1, want: [127, 0, 255] },
                { tag: "s 1.5 as 1", h: 0, s: 1.5, v: 1, want: [255, 0, 0] },
                { tag: "float32 tie v 0.1", h: 0, s: 0, v: 0.1, want: [25, 25, 25] },
                { tag: "NaN hue", h: NaN, s: 1, v: 1, want: [255, 0, 0] },
                { tag: "huge hue", h: 1e38, s: 1, v: 1, want: [255, 0, 0] },
                { tag: "missing fields", h: undefined, s: undefined, v: undefined, want: [0, 0, 0] }
            ]
        }
        function test_swatch(row) {
            const c = LookFeelMath.swatch_rgb(row.h, row.s, row.v)
            compare([c.r, c.g, c.b], row.want)
        }

        function test_the_swatch_shows_the_forms_colour_and_follows_an_edit() {
            open_page({ hsv_h: 0.25, hsv_s: 0.5, hsv_v: 0.8 })
            const swatch = child("swatch")
            verify(swatch)
            compare(swatch.width, 20)
            compare(String(swatch.color), "#99cc66")
            shell.write_field("hsv_v", 0)
            compare(String(swatch.color), "#000000")
        }

        function test_slider_keys_data() {
            return [
                { tag: "right", key: Qt.Key_Right, want: 0.31, writes: 1 },
                { tag: "left", key: Qt.Key_Left, want: 0.29, writes: 1 },
                { tag: "home", key: Qt.Key_Home, want: 0, writes: 1 },
                { tag: "end", key: Qt.Key_End, want: 1, writes: 1 },
                { tag: "up", key: Qt.Key_Up, want: 0.3, writes: 0 },
                { tag: "down", key: Qt.Key_Down, want: 0.3, writes: 0 }
            ]
        }
        function test_slider_keys(row) {
            open_page({ hsv_v: 0.3 })
            const slider = child("slider_V")
            slider.forceActiveFocus()
            const before = shell.form
            keyClick(row.key)
            compare(shell.writes, row.writes)
            fuzzyCompare(shell.form.hsv_v, row.want, 1e-9)
            if (row.writes > 0)
                compare(changed_fields(before, shell.form), ["hsv_v"])
        }

        function test_a_drag_writes_once_per_move_and_only_its_component() {
            open_page({ hsv_s: 0.2 })
            const slider = child("slider_S")
            const y = slider.height / 2
            mousePress(slider, slider.handle.x + slider.handle.width / 2, y)
            let moves = 0, last = shell.form
            for (let i = 1; i <= 5; ++i) {
                const writes = shell.writes
                mouseMove(slider, slider.handle.x + slider.handle.width / 2 + 20, y)
                if (shell.writes !== writes) {
                    compare(shell.writes, writes + 1)
                    compare(changed_fields(last, shell.form), ["hsv_s"])
                    last = shell.form
                    moves += 1
                }
            }
            mouseRelease(slider, slider.handle.x + slider.handle.width / 2, y)
            verify(moves >= 4, "moves that wrote: " + moves)
            verify(shell.form.hsv_s > 0.3)
            compare(shell.form.hsv_h, 0.25)
            compare(shell.form.hsv_v, 0.8)
        }

        function test_a_stored_value_out_of_range_writes_nothing_until_moved() {
            open_page({ hsv_s: 1.5 })
            const slider = child("slider_S")
            compare(slider.value, 1)
            compare(shell.writes, 0)
            verify(!shell.modified)
            slider.forceActiveFocus()
            keyClick(Qt.Key_End)
            compare(shell.writes, 0)
            keyClick(Qt.Key_Left)
            compare(shell.writes, 1)
            fuzzyCompare(shell.form.hsv_s, 0.99, 1e-9)
        }

        function test_an_assistive_value_writes_and_the_slider_still_follows_the_form() {
            open_page({ hsv_v: 0.5 })
            const slider = child("slider_V")
            slider.value = 0.25 // what an assistive "set value" does
            compare(shell.writes, 1)
            compare(shell.form.hsv_v, 0.25)
            shell.write_field("hsv_v", 0.75)
            compare(slider.value, 0.75)
            compare(slider.stepSize, 0.01)
        }

        function test_decks_data() {
            return [
                { tag: "2", pick: 2, two: true, count: 4 },
                { tag: "4", pick: 4, two: false, count: 4 },
                { tag: "6", pick: 6, two: false, count: 6 }
            ]
        }
        function test_decks(row) {
            open_page({ two_decks_mode: false, deck_count: 6 })
            const decks = child("decks")
            const entries = options(decks)
            compare(entries.map(e => e.text), ["2", "4", "6"])
            const before = shell.form
            mouseClick(entries[[2, 4, 6].indexOf(row.pick)])
            compare(shell.writes, 1)
            compare(shell.form.two_decks_mode, row.two)
            compare(shell.form.deck_count, row.count)
            const changed = changed_fields(before, shell.form)
            verify(changed.every(n => n === "two_decks_mode" || n === "deck_count"), changed)
            compare(decks.value, row.pick)
        }

        function test_decks_off_with_no_count_lights_no_option() {
            open_page({ two_decks_mode: false, deck_count: 0 })
            const decks = child("decks")
            compare(decks.value, 0)
            compare(options(decks).filter(c => c.checked).length, 0)
        }

        function test_decks_follow_mixer_shows_a_pick_only_once_the_form_changes() {
            const page = open_page({ fader_control_mode: 1 })
            const fader = child("fader_control_mode")
            compare(fader.shown_text, "LTP")
            let shown_while_selected = ""
            fader.selected.connect(() => shown_while_selected = fader.shown_text)
            // A pick whose write is dropped (the shell is gone) does not show.
            page.shell = null
            fader.choose(3)
            compare(shown_while_selected, "Off")
            compare(fader.shown_text, "Off")
            page.shell = shell
            fader.choose(3)
            compare(shell.form.fader_control_mode, 3)
            compare(fader.shown_text, "Xfade")
        }

        function test_waveform_style_shows_a_pick_at_once_and_follows_a_refilled_form() {
            const page = open_page({ waveform_shader: 0 })
            const style = child("waveform_shader")
            compare(style.model.length, 6)
            compare(style.model[5], "HSV")
            verify(!picker())
            let shown_while_selected = ""
            style.selected.connect(() => shown_while_selected = style.shown_text)
            page.shell = null
            style.choose(3)
            compare(shown_while_selected, "Gangrene")
            page.shell = shell
            style.choose(5)
            compare(shell.form.waveform_shader, 5)
            compare(style.shown_text, "HSV")
            verify(picker())
            style.choose(4)
            verify(!picker())
            shell.form = SettingsMath.with_field(shell.form, "waveform_shader", 1)
            compare(style.shown_text, "Solarized")
        }

        function test_a_new_picker_shows_the_edited_values() {
            open_page({ waveform_shader: 5, hsv_h: 0.1 })
            child("slider_H").value = 0.6
            const style = child("waveform_shader")
            style.choose(0)
            verify(!picker())
            style.choose(5)
            compare(child("slider_H").value, 0.6)
            compare(shell.form.hsv_h, 0.6)
        }

        function test_picker_only_with_hsv_data() {
            return [0, 1, 4, 6, -1, 5.5].map(v => ({ tag: String(v), style: v }))
        }
        function test_picker_only_with_hsv(row) {
            open_page({ waveform_shader: row.style })
            verify(!picker())
            compare(child("picker_slot").height, 0)
        }

        function test_toggles_data() {
            return ["track_logging_enabled", "always_request_waveforms", "float_on_top",
                    "restore_window_layout", "glow", "waveform_cues", "deck_cue_lists"]
                .map(f => ({ tag: f, field: f }))
        }
        function test_toggles(row) {
            open_page()
            const toggle = child("toggle_" + row.field)
            const was = shell.form[row.field]
            const before = shell.form
            mouseClick(toggle)
            compare(shell.writes, 1)
            compare(changed_fields(before, shell.form), [row.field])
            compare(toggle.is_on, !was)
            mouseClick(toggle)
            compare(shell.writes, 2)
            verify(SettingsMath.forms_equal(before, shell.form))
        }

        function test_help_on_the_five_rows_only_and_wrapped_inside_the_window() {
            const page = open_page()
            const with_help = ["Always Request Waveforms", "Reopen Windows at Launch", "Decks",
                               "Cues on Waveform", "Cue List on Decks"]
            for (const caption of ["Decks Follow Mixer", "Track Logging", "Always Request Waveforms",
                                   "Float On Top", "Reopen Windows at Launch", "Decks", "Waveform Style",
                                   "Glow", "Cues on Waveform", "Cue List on Decks"]) {
                const row = findChild(page, "row_" + caption)
                verify(row, caption)
                compare(findChild(row, "help") !== null, with_help.indexOf(caption) >= 0, caption)
            }
            const tip = findChild(findChild(page, "row_Always Request Waveforms"), "help")
            mouseMove(tip, tip.width - 5, 5)
            tryVerify(() => tip.shown, 2000)
            const popup = tip.tip
            verify(popup.width <= top.width)
            const at = popup.contentItem.mapToItem(null, 0, 0)
            verify(at.x + popup.width <= top.width + 0.5, at.x + popup.width)
            verify(popup.height > 40, "wrapped over lines")
            mouseMove(shell, 5, 5)
            tryVerify(() => !tip.shown, 1000)
        }

        function test_nothing_is_written_once_the_shell_is_gone() {
            const page = open_page()
            const toggle = child("toggle_glow")
            const slider = child("slider_H")
            const decks = child("decks")
            page.shell = null
            mouseClick(toggle)
            decks.choose(2)
            slider.value = 0.9
            compare(shell.writes, 0)
            compare(toggle.is_on, false)
            compare(child("fader_control_mode").current_index, 0)
            verify(!picker())
        }

        function test_labels_follow_the_window_scale() {
            const page = open_page()
            const caption = findChild(findChild(page, "row_Glow"), "caption")
            compare(caption.font.pixelSize, 18)
            compare(caption.verticalAlignment, Text.AlignTop)
            compare(findChild(findChild(page, "row_Decks Follow Mixer"), "caption").verticalAlignment,
                    Text.AlignVCenter)
        }
    }
}
