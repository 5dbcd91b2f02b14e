import QtQuick
import Nembra.Ui

// The "Midi" tab: MIDI on/off, the ports it sends to and listens to, clock and timecode. Every
// edit replaces the shell's form at once; Apply makes the MIDI connection follow.
SettingsPageFrame {
    id: root

    property var shell: null
    readonly property var form: shell ? shell.form : ({})
    readonly property var devices: shell ? shell.midi_devices : []

    function flip(name) {
        if (shell)
            shell.write_field(name, !form[name])
    }

    // A pick stores the port's name and its row; a row the list no longer has stores no port.
    function pick(name_field, index_field, row) {
        if (!shell)
            return
        const name = SettingsMath.entry_at(devices, row)
        const named = SettingsMath.with_field(shell.form, name_field, name)
        shell.form = SettingsMath.with_field(named, index_field, name === "" ? -1 : row)
    }

    Item {
        width: root.body.width
        height: rows.height + 20

        Column {
            id: rows
            x: 10
            y: 10
            width: Math.max(0, parent.width - 20)
            spacing: 10

            SettingsToggleRow {
                objectName: "midi_enabled"
                width: rows.width
                text: "Enable MIDI"
                is_on: root.form.midi_enabled === true
                onToggled: root.flip("midi_enabled")
            }

            SettingsCaption { size: 18; width: rows.width; text: "Midi Output Device" }
            Dropdown {
                objectName: "midi_output"
                width: rows.width
                background: "#282828"
                model: root.devices
                current_index: root.form.midi_output_device_index ?? -1
                fallback_text: SettingsMath.missing_choice_text(root.form.midi_output_device ?? "", "Not set")
                onSelected: index => root.pick("midi_output_device", "midi_output_device_index", index)
            }

            SettingsCaption { size: 18; width: rows.width; text: "Midi Input Device" }
            Dropdown {
                objectName: "midi_input"
                width: rows.width
                background: "#282828"
                model: root.devices
                current_index: root.form.midi_input_device_index ?? -1
                fallback_text: SettingsMath.missing_choice_text(root.form.midi_input_device ?? "", "Not set")
                onSelected: index => root.pick("midi_input_device", "midi_input_device_index", index)
            }

            Text {
                objectName: "help"
                width: rows.width
                text: "Map MIDI controls to deck select, record cue and add-to-setlist in **More → MIDI Mapping**."
                textFormat: Text.MarkdownText
                wrapMode: Text.WordWrap
                color: "#c8c8c8"
                font.pixelSize: SettingsMath.legible(12 * WidgetMath.window_scale(root.Window.window))
            }

            SettingsToggleRow {
                objectName: "midi_clock_enabled"
                width: rows.width
                text: "Enable MIDI Clock"
                is_on: root.form.midi_clock_enabled === true
                onToggled: root.flip("midi_clock_enabled")
            }

            SettingsToggleRow {
                objectName: "midi_timecode_enabled"
                width: rows.width
                text: "Enable MIDI Timecode"
                is_on: root.form.midi_timecode_enabled === true
                onToggled: root.flip("midi_timecode_enabled")
            }
        }
    }
}
