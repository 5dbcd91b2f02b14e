import QtQuick
import Nembra.Ui

// The "Audio" tab: LTC and its gain, the output device with its rate and buffer, the metronome,
// and which channels carry LTC A, LTC B and the click.
Item {
    id: root

    property var shell: null

    readonly property var form: shell ? shell.form : ({})

    function write(name, value) {
        if (shell)
            shell.write_field(name, value)
    }

    // A pick of a row outside the list stores "", so Apply takes the default.
    function pick(list, row, name_field, index_field) {
        const text = list && row >= 0 && row < list.length ? String(list[row]) : ""
        const next = Object.assign({}, form)
        next[name_field] = text
        next[index_field] = row
        return next
    }

    // The program refreshes the rates and channel count while the signal runs, so the rate's row
    // is found again in the new list in the same write.
    function pick_device(row) {
        const devices = shell ? shell.audio_devices : []
        const name = row >= 0 && row < devices.length ? String(devices[row]) : ""
        shell.audio_device_selected(name)
        const next = pick(devices, row, "device_name", "device_name_index")
        next.sample_rate_index = SettingsMath.row_of(shell.sample_rates, next.sample_rate)
        shell.form = next
    }

    component ToggleRow: Item {
        id: toggle_row
        property string caption: ""
        property string field: ""
        width: rows.width
        height: Math.max(toggle_caption.implicitHeight, 25)
        SettingsCaption {
            id: toggle_caption
            width: parent.width - toggle.width
            height: parent.height
            size: 18
            text: toggle_row.caption
        }
        SettingsToggle {
            id: toggle
            objectName: toggle_row.field
            x: parent.width - width
            width: Math.min(60, implicitWidth)
            height: parent.height
            caption: toggle_row.caption
            flips: false
            is_on: root.form[toggle_row.field] === true
            onClicked: root.write(toggle_row.field, !root.form[toggle_row.field])
        }
    }

    component PlainCaption: Text {
        width: rows.width
        textFormat: Text.PlainText
        color: Theme.text_color
    }

    SettingsPageFrame {
        id: frame
        objectName: "frame"
        anchors.fill: parent
        // Never narrower than the widest row: with many channels that is the routing matrix,
        // and a narrower page scrolls sideways.
        content_min_width: Math.ceil(Math.max(routing.implicitWidth, offset_row.implicitWidth,
                                              routing_caption.implicitWidth)) + 20

        Column {
            id: rows
            x: 10
            width: frame.body.width - 20
            topPadding: 10
            bottomPadding: 10
            spacing: 10

            ToggleRow { caption: "Enable LTC"; field: "ltc_enabled" }
            PlainCaption { text: "LTC Gain" }
            SettingsSlider {
                objectName: "timecode_gain"
                width: rows.width
                from: 0
                to: 1
                form_value: root.form.timecode_gain || 0
                Accessible.name: "LTC Gain"
                onMoved_to: v => root.write("timecode_gain", v)
            }

            SettingsCaption { width: rows.width; size: 18; text: "Audio Device" }
            Dropdown {
                objectName: "device"
                width: rows.width
                background: "#282828"
                model: root.shell ? root.shell.audio_devices : []
                current_index: root.form.device_name_index === undefined ? -1 : root.form.device_name_index
                fallback_text: SettingsMath.missing_choice_text(root.form.device_name || "", "Default device")
                onSelected: row => root.pick_device(row)
            }
            SettingsCaption { width: rows.width; size: 18; text: "Sample Rate" }
            Dropdown {
                objectName: "sample_rate"
                width: rows.width
                background: "#282828"
                model: root.shell ? root.shell.sample_rates : []
                current_index: root.form.sample_rate_index === undefined ? -1 : root.form.sample_rate_index
                fallback_text: SettingsMath.missing_choice_text(root.form.sample_rate || "", "")
                onSelected: row => root.shell.form = root.pick(model, row, "sample_rate", "sample_rate_index")
            }
            SettingsCaption { width: rows.width; size: 18; text: "Buffer Size" }
            Dropdown {
                objectName: "buffer_size"
                width: rows.width
                background: "#282828"
                model: root.shell ? root.shell.buffer_sizes : []
                current_index: root.form.buffer_size_index === undefined ? -1 : root.form.buffer_size_index
                fallback_text: SettingsMath.missing_choice_text(root.form.buffer_size || "", "")
                onSelected: row => root.shell.form = root.pick(model, row, "buffer_size", "buffer_size_index")
            }

            Rectangle { width: rows.width; height: 1; color: "#5a5a5a" }

            ToggleRow { caption: "Enable Metronome"; field: "metronome_enabled" }
            PlainCaption { text: "Metronome Gain" }
            SettingsSlider {
                objectName: "metronome_gain"
                width: rows.width
                from: 0
                to: 1
                form_value: root.form.metronome_gain || 0
                Accessible.name: "Metronome Gain"
                onMoved_to: v => root.write("metronome_gain", v)
            }
            Row {
                id: offset_row
                width: rows.width
                spacing: 10
                PlainCaption {
                    width: implicitWidth
                    text: "Metronome Offset (ms)"
                }
                Text {
                    objectName: "offset_readout"
                    text: SettingsMath.offset_text(root.form.metronome_offset_ms || 0)
                    textFormat: Text.PlainText
                    color: "#96c896"
                }
            }
            SettingsSlider {
                objectName: "metronome_offset"
                width: rows.width
                from: -200
                to: 200
                form_value: root.form.metronome_offset_ms || 0
                Accessible.name: "Metronome Offset (ms)"
                onMoved_to: v => root.write("metronome_offset_ms", v)
            }

            SettingsCaption { id: routing_caption; width: rows.width; size: 18; text: "Routing Matrix" }
            RoutingMatrix {
                id: routing
                objectName: "routing"
                width: rows.width
                height: implicitHeight
                channel_count: root.shell ? root.shell.audio_channel_count : 2
                ltc_channel_mask: root.form.ltc_channel_mask || 0
                ltc_b_channel_mask: root.form.ltc_b_channel_mask || 0
                metro_channel_mask: root.form.metro_channel_mask || 0
                onMask_changed: (field, mask) => root.write(field, mask)
            }
        }
    }

    readonly property Flickable page_view: frame.view
}
