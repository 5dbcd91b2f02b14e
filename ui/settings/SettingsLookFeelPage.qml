import QtQuick
import Nembra.Ui
import "LookFeelMath.js" as LookFeelMath

// The "Look/Feel" page: ten rows in a scrolled column, each a caption and its control, and the
// HSV picker below them while the waveform style is "HSV". Every control shows a field of the
// shell's form and an edit writes the form whole; with the shell gone it shows an empty form and
// writes nothing.
SettingsPageFrame {
    id: page

    property var shell: null
    readonly property var form: shell ? shell.form : ({})
    readonly property real ui_scale: WidgetMath.window_scale(Window.window)
    readonly property bool show_hsv_picker: LookFeelMath.shows_picker(form)

    function write(name, value) {
        if (shell)
            shell.write_field(name, value)
    }
    function write_fields(fields) {
        if (shell)
            shell.form = SettingsMath.with_fields(shell.form, fields)
    }

    // A caption with its control laid out along the row; the control is the row's last child and
    // takes `control_x` and `control_width`.
    component LookRow: Item {
        id: row
        property string caption: ""
        property bool centred: false
        property string help_text: ""
        property var control_cell: ({ min: 0, pref: 0, max: Infinity, stretch: 1 })
        property real gap: 0
        property bool spacer: false
        property real control_min_height: 0
        readonly property var cells: {
            const label_cell = { min: caption_text.text_width, pref: caption_text.text_width, max: Infinity, stretch: 0 }
            return spacer ? [label_cell, { min: 0, pref: 0, max: Infinity, stretch: 1 }, control_cell]
                          : [label_cell, control_cell]
        }
        readonly property var boxes: MainLayout.box_layout(cells, width, gap, 0, 0)
        readonly property real control_x: boxes[boxes.length - 1].pos
        readonly property real control_width: boxes[boxes.length - 1].size

        objectName: "row_" + caption
        width: parent ? parent.width : 0
        height: Math.max(caption_text.text_height, control_min_height)

        SettingsCaption {
            id: caption_text
            readonly property real text_width: Math.ceil(implicitWidth)
            readonly property real text_height: Math.ceil(implicitHeight)
            objectName: "caption"
            width: row.boxes[0].size
            height: row.height
            size: 18
            text: row.caption
            elide: Text.ElideNone
            verticalAlignment: row.centred ? Text.AlignVCenter : Text.AlignTop
            // Stated, since a Text made inside the page is not offered on its own.
            Accessible.role: Accessible.StaticText
            Accessible.name: text

            Loader {
                active: row.help_text !== ""
                width: caption_text.text_width
                height: row.height
                sourceComponent: HoverTooltip {
                    objectName: "help"
                    help: true
                    text: row.help_text
                }
            }
        }
    }

    component ToggleRow: LookRow {
        id: toggle_row
        property string field: ""
        control_cell: ({ min: toggle.implicitWidth, pref: toggle.implicitWidth, max: 60, stretch: 0 })
        control_min_height: toggle.implicitHeight
        SettingsToggle {
            id: toggle
            objectName: "toggle_" + toggle_row.field
            x: toggle_row.control_x
            width: toggle_row.control_width
            height: toggle_row.height
            caption: toggle_row.caption
            flips: false
            is_on: page.form[toggle_row.field] === true
            onClicked: page.write(toggle_row.field, !(page.form[toggle_row.field] === true))
        }
    }

    component Separator: Rectangle {
        width: parent ? parent.width : 0
        height: 1
        color: "#5a5a5a"
    }

    Column {
        id: column
        objectName: "look_column"
        x: 10
        y: 10
        width: page.width - 20
        spacing: 10

        LookRow {
            id: fader_row
            caption: "Decks Follow Mixer"
            centred: true
            gap: 10
            control_cell: ({ min: 120, pref: 120, max: 120, stretch: 1 })
            control_min_height: fader_mode.implicitHeight
            Dropdown {
                id: fader_mode
                objectName: "fader_control_mode"
                x: fader_row.control_x
                width: 120
                height: fader_row.height
                model: LookFeelMath.fader_modes
                background: "#282828"
                update_index_on_select: false
                current_index: Number(page.form.fader_control_mode) || 0
                fallback_text: SettingsMath.missing_choice_text(String(current_index), "")
                onSelected: index => page.write("fader_control_mode", index)
            }
        }
        ToggleRow { caption: "Track Logging"; field: "track_logging_enabled" }
        ToggleRow {
            caption: "Always Request Waveforms"
            field: "always_request_waveforms"
            centred: true
            help_text: LookFeelMath.help.always_request_waveforms
        }
        Separator {}
        ToggleRow { caption: "Float On Top"; field: "float_on_top" }
        ToggleRow {
            caption: "Reopen Windows at Launch"
            field: "restore_window_layout"
            help_text: LookFeelMath.help.restore_window_layout
        }
        LookRow {
            id: decks_row
            caption: "Decks"
            help_text: LookFeelMath.help.decks
            control_cell: ({ min: decks.implicitWidth, pref: decks.implicitWidth, max: Infinity, stretch: 0 })
            control_min_height: Math.max(25, decks.implicitHeight)
            OptionGroup {
                id: decks
                objectName: "decks"
                x: decks_row.control_x
                width: decks_row.control_width
                height: decks_row.height
                options: LookFeelMath.deck_options
                min_option_width: 40
                value: LookFeelMath.decks_value(page.form)
                onSelected: v => page.write_fields(LookFeelMath.decks_fields(v))
            }
        }
        Separator {}
        LookRow {
            id: style_row
            caption: "Waveform Style"
            centred: true
            spacer: true
            control_cell: ({ min: 10 * page.ui_scale + 15, pref: style.implicitWidth, max: Infinity, stretch: 1 })
            control_min_height: style.implicitHeight
            Dropdown {
                id: style
                objectName: "waveform_shader"
                x: style_row.control_x
                width: style_row.control_width
                height: style_row.height
                model: LookFeelMath.waveform_styles
                background: "#282828"
                current_index: Number(page.form.waveform_shader) || 0
                fallback_text: SettingsMath.missing_choice_text(String(current_index), "")
                onSelected: index => page.write("waveform_shader", index)
            }
        }
        ToggleRow { caption: "Glow"; field: "glow" }
        ToggleRow {
            caption: "Cues on Waveform"
            field: "waveform_cues"
            centred: true
            help_text: LookFeelMath.help.waveform_cues
        }
        ToggleRow {
            caption: "Cue List on Decks"
            field: "deck_cue_lists"
            centred: true
            help_text: LookFeelMath.help.deck_cue_lists
        }
        Loader {
            id: picker_slot
            objectName: "picker_slot"
            width: column.width
            active: page.show_hsv_picker
            visible: active
            sourceComponent: WaveformHsvPicker {
                shell: page.shell
            }
        }
    }

    // The frame's body takes its height from what it holds.
    Item { width: 1; height: column.height + 20 }
}
