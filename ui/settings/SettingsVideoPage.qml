import QtQuick
import Nembra.Ui

// The "Video" page: output resolution and the NDI stream, then the capture-card output. Every
// value lives in the shell's form; the card and mode lists and the status are the program's, and
// the page only shows them and hands picks back.
SettingsPageFrame {
    id: root
    objectName: "video_page"

    property var shell: null

    readonly property var form: shell ? shell.form : ({})
    readonly property real ui_scale: WidgetMath.window_scale(Window.window)
    readonly property real label_size: SettingsMath.legible(18 * ui_scale)
    readonly property var devices: shell ? shell.video_out_devices : []
    readonly property bool key_row_wanted: !!shell && (shell.video_out_device_flag || form.video_out_key === true)

    function write(name, value) {
        if (shell)
            shell.write_field(name, value)
    }
    function invert(name) {
        write(name, form[name] !== true)
    }

    component Label: Text {
        width: column.width
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font.pixelSize: root.label_size
        color: "#c8c8c8"
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    component Separator: Rectangle {
        width: column.width
        height: 1
        color: "#464646"
    }

    // The caption fills the row, the box keeps its 60 px at the right edge.
    component ToggleRow: Item {
        id: row
        property string caption: ""
        property string field: ""
        width: column.width
        implicitHeight: Math.max(caption_text.implicitHeight, box.implicitHeight)
        height: implicitHeight
        Text {
            id: caption_text
            objectName: "caption"
            width: row.width - box.width
            height: row.height
            text: row.caption
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: root.label_size
            color: "#c8c8c8"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        SettingsToggle {
            id: box
            objectName: "toggle"
            x: row.width - width
            width: 60
            height: row.height
            caption: row.caption
            flips: false
            is_on: root.form[row.field] === true
            onClicked: root.invert(row.field)
        }
    }

    // The dropdown names its whole entry when the box is too narrow for it.
    component PageDropdown: Dropdown {
        width: column.width
        background: "#282828"
        update_index_on_select: false
        tooltip: implicitWidth > width ? shown_text : ""
    }

    // 10 px around the rows, below the last one too.
    Item {
        width: root.width
        height: column.height + 20

        Column {
            id: column
            objectName: "column"
            x: 10
            y: 10
            width: Math.max(0, root.width - 20)
            spacing: 10

            Label { objectName: "resolution_label"; text: "Output Resolution" }
            PageDropdown {
                objectName: "resolution"
                model: ["720p", "1080p"]
                current_index: root.form.monitor_resolution === 1 ? 1 : 0
                onSelected: index => {
                    if (!root.shell)
                        return
                    root.write("monitor_resolution", index)
                    root.shell.video_out_resolution_changed()
                }
            }
            ToggleRow { objectName: "full_ui_row"; caption: "Full Monitor UI"; field: "ndi_full_ui" }
            Separator {}
            ToggleRow { objectName: "ndi_row"; caption: "Enable NDI"; field: "ndi_enabled" }
            Label {
                objectName: "frame_rate_label"
                text: root.form.video_out_enabled === true ? "NDI Frame Rate (set by the capture card's video mode)"
                                                           : "NDI Frame Rate"
            }
            LineField {
                id: frame_rate
                objectName: "frame_rate"
                width: column.width
                height: Math.max(32, implicitHeight)
                font.pixelSize: root.label_size
                enabled: root.form.video_out_enabled !== true
                text: root.form.ndi_frame_rate === undefined ? "" : root.form.ndi_frame_rate
                Accessible.name: "NDI Frame Rate"
                onTextEdited: root.write("ndi_frame_rate", text)
            }
            SettingsFieldWarning {
                objectName: "frame_rate_warning"
                width: column.width
                text: frame_rate.enabled ? SettingsMath.decimal_warning(frame_rate.text, 30) : ""
            }
            Label { objectName: "window_label"; text: "NDI Waveform Window (seconds)" }
            LineField {
                id: window_field
                objectName: "window_seconds"
                width: column.width
                height: Math.max(32, implicitHeight)
                font.pixelSize: root.label_size
                text: root.form.ndi_window_seconds === undefined ? "" : root.form.ndi_window_seconds
                // A point whatever the locale; spaces around the number are dropped on Apply.
                validator: RegularExpressionValidator {
                    regularExpression: /\s*[+-]?[0-9]*\.?[0-9]*([eE][+-]?[0-9]*)?\s*/
                }
                Accessible.name: "NDI Waveform Window (seconds)"
                onTextEdited: root.write("ndi_window_seconds", text)
            }
            SettingsFieldWarning {
                objectName: "window_warning"
                width: column.width
                text: SettingsMath.decimal_warning(window_field.text, 4)
            }
            Separator {}
            Label { objectName: "capture_header"; text: "Capture Card Output (DeckLink, AJA, Bluefish, DELTACAST)" }
            ToggleRow { objectName: "capture_row"; caption: "Enable Capture Card Output"; field: "video_out_enabled" }
            Label { text: "Device" }
            Item {
                objectName: "device_row"
                width: column.width
                height: Math.max(32, device.implicitHeight)
                PageDropdown {
                    id: device
                    objectName: "device"
                    width: parent.width - 98
                    height: parent.height
                    model: root.devices
                    current_index: root.shell ? root.shell.video_out_device_index : -1
                    fallback_text: SettingsMath.capture_card_placeholder(root.devices.length)
                    onSelected: index => {
                        if (root.shell)
                            root.shell.video_out_device_selected(index)
                    }
                }
                AppButton {
                    objectName: "refresh"
                    x: parent.width - 90
                    width: 90
                    height: 32
                    text: "Refresh"
                    background: "#282828"
                    Accessible.role: Accessible.Button
                    Accessible.name: "Refresh"
                    onClicked: {
                        if (root.shell)
                            root.shell.refresh_video_devices()
                    }
                }
            }
            Label { text: "Video Mode" }
            PageDropdown {
                objectName: "mode"
                model: root.shell ? root.shell.video_out_modes : []
                current_index: root.shell ? root.shell.video_out_mode_index : -1
                fallback_text: "Choose a device first"
                // The modes shown without a chosen card are the first card's: choose it too, or the
                // mode would be stored without a card and Apply would start nothing.
                onSelected: index => {
                    if (!root.shell)
                        return
                    if (root.shell.video_out_device_index < 0 && root.devices.length > 0)
                        root.shell.video_out_device_selected(0)
                    root.shell.video_out_mode_selected(index)
                }
            }
            ToggleRow { objectName: "timecode_row"; caption: "Embed Timecode"; field: "video_out_timecode" }
            ToggleRow { objectName: "captions_row"; caption: "Closed Captions (Rida Dodu)"; field: "video_out_captions" }
            Loader {
                objectName: "key_slot"
                active: root.key_row_wanted
                visible: active
                sourceComponent: ToggleRow { objectName: "key_row"; caption: "Fill + Key"; field: "video_out_key" }
            }
            Text {
                objectName: "status"
                width: column.width
                text: root.shell ? root.shell.video_out_status : ""
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: SettingsMath.legible(13 * root.ui_scale)
                color: "#a0a0a0"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }
}
