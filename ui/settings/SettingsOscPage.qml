import QtQuick
import Nembra.Ui

// The "OSC" tab: OSC input (on/off, interface, port) and output (address, port), the list of
// addresses the program understands, and below a divider the grandMA3 command output. Every edit
// replaces the shell's form at once; Apply makes OSC and grandMA3 follow.
SettingsPageFrame {
    id: root

    property var shell: null
    readonly property var form: shell ? shell.form : ({})

    // The ranges the program takes: a select up to the applied deck count, a deck action any of six.
    readonly property string help_text: "Incoming OSC:\n\n"
        + "`/deck/select` (arg 0 to the deck count, at most 6) — switch the live deck, 0 clears it\n\n"
        + "`/deck/select_b` (arg 0 to the deck count, at most 6) — the deck Timecode B follows, 0 turns it off\n\n"
        + "`/deck/record_cue` (arg 1–6) — record a cue at that deck's position\n\n"
        + "`/deck/add_to_setlist` (arg 1–6) — add that deck's track to the setlist\n\n"
        + "`/live` (arg 1 or 0) — go live, or come off"

    // Input and output fail apart: a listener that cannot bind leaves the output sending.
    readonly property var faults: shell && shell.service_faults ? shell.service_faults : ({})

    function flip(name) {
        if (shell)
            shell.write_field(name, !form[name])
    }

    function write(name, text) {
        if (shell)
            shell.write_field(name, text)
    }

    // A pick stores the interface's address and its row; a row without an address changes nothing.
    function pick_interface(row) {
        if (!shell)
            return
        const addresses = shell.interface_addresses
        if (row < 0 || !addresses || row >= addresses.length)
            return
        const address = SettingsMath.with_field(shell.form, "osc_receiver_ip", SettingsMath.entry_at(addresses, row))
        shell.form = SettingsMath.with_field(address, "osc_receiver_ip_index", row)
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
                objectName: "osc_enabled"
                width: rows.width
                text: "Enable OSC"
                is_on: root.form.osc_enabled === true
                onToggled: root.flip("osc_enabled")
            }
            SettingsFieldWarning {
                objectName: "osc_fault"
                width: rows.width
                colour: SettingsMath.fault_colour
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                text: root.faults.osc ? "Input not running: " + root.faults.osc : ""
            }

            Text {
                objectName: "help"
                width: rows.width
                text: root.help_text
                textFormat: Text.MarkdownText
                wrapMode: Text.WordWrap
                color: "#c8c8c8"
                font.pixelSize: SettingsMath.legible(12 * WidgetMath.window_scale(root.Window.window))
            }

            SettingsCaption { size: 18; width: rows.width; text: "OSC Listen Address" }
            Dropdown {
                objectName: "osc_interface"
                width: rows.width
                background: "#282828"
                model: root.shell ? root.shell.interface_labels : []
                current_index: root.form.osc_receiver_ip_index ?? -1
                fallback_text: SettingsMath.missing_choice_text(root.form.osc_receiver_ip ?? "", "Not set")
                onSelected: index => root.pick_interface(index)
            }

            SettingsTextRow {
                objectName: "osc_receiver_port"
                width: rows.width
                caption: "OSC Listen Port"
                text: root.form.osc_receiver_port ?? ""
                port_fallback: 8000
                onEdited: text => root.write("osc_receiver_port", text)
            }
            SettingsTextRow {
                objectName: "osc_sender_ip"
                width: rows.width
                caption: "OSC Send Address"
                placeholder: "127.0.0.1"
                text: root.form.osc_sender_ip ?? ""
                onEdited: text => root.write("osc_sender_ip", text)
            }
            SettingsTextRow {
                objectName: "osc_sender_port"
                width: rows.width
                caption: "OSC Send Port"
                text: root.form.osc_sender_port ?? ""
                port_fallback: 9000
                onEdited: text => root.write("osc_sender_port", text)
            }
            SettingsFieldWarning {
                objectName: "osc_output_fault"
                width: rows.width
                colour: SettingsMath.fault_colour
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                text: root.faults.osc_out ?? ""
            }

            Rectangle {
                objectName: "divider"
                width: rows.width
                height: 1
                color: "#5a5a5a"
            }

            SettingsToggleRow {
                objectName: "ma3_enabled"
                width: rows.width
                text: "Enable MA3 OSC"
                caption_alignment: Text.AlignTop
                is_on: root.form.ma3_enabled === true
                onToggled: root.flip("ma3_enabled")
            }

            SettingsTextRow {
                objectName: "ma3_sender_address"
                width: rows.width
                caption: "MA3 Send Address"
                text: root.form.ma3_sender_address ?? ""
                onEdited: text => root.write("ma3_sender_address", text)
            }
            SettingsTextRow {
                objectName: "ma3_sender_port"
                width: rows.width
                caption: "MA3 Send Port"
                text: root.form.ma3_sender_port ?? ""
                port_fallback: 8000
                onEdited: text => root.write("ma3_sender_port", text)
            }
            SettingsTextRow {
                objectName: "ma3_base_address"
                width: rows.width
                caption: "MA3 OSC Base"
                placeholder: "/gma3/cmd"
                text: root.form.ma3_base_address ?? ""
                onEdited: text => root.write("ma3_base_address", text)
            }
            SettingsTextRow {
                objectName: "ma3_cmd_string"
                width: rows.width
                caption: "MA3 Command Template"
                placeholder: "Master 3.1 at BPM $BPM"
                text: root.form.ma3_cmd_string ?? ""
                onEdited: text => root.write("ma3_cmd_string", text)
            }
        }
    }
}
