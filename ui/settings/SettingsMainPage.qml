import QtQuick
import Nembra.Ui

// The "Main" tab: where the YRP listener listens, the chat key, fuzzy matching, the timecode offset
// and frame rate, the update check and the version line.
Item {
    id: root

    property var shell: null
    // The separator typed numbers use; tests set another locale's.
    property string decimal_point: Qt.locale().decimalPoint

    readonly property var form: shell ? shell.form : ({})
    readonly property real ui_scale: WidgetMath.window_scale(Window.window)

    function write(name, value) {
        if (shell)
            shell.write_field(name, value)
    }

    // The number fields keep what was typed while the page lives, so they take the form only when
    // the page gets its shell and when the program loads a form (opening, Apply).
    function take_numbers() {
        if (!shell)
            return
        threshold_field.text = SettingsMath.float_text(shell.form.fuzzy_threshold, decimal_point)
        offset_field.text = SettingsMath.float_text(shell.form.global_timecode_offset, decimal_point)
    }
    onShellChanged: take_numbers()
    Connections {
        target: root.shell
        function onForm_loadedChanged() {
            if (root.shell.form_loaded)
                root.take_numbers()
        }
    }

    SettingsPageFrame {
        id: frame
        objectName: "frame"
        width: root.width
        height: Math.max(50, root.height - version_line.height)

        Column {
            id: rows
            x: 10
            width: frame.body.width - 20
            topPadding: 10
            bottomPadding: 10
            spacing: 10

            SettingsCaption {
                width: rows.width
                size: 18
                text: "YRP Listen IP"
            }
            Dropdown {
                objectName: "interface"
                width: rows.width
                background: "#282828"
                model: root.shell ? root.shell.interface_labels : []
                current_index: root.form.ip_index === undefined ? -1 : root.form.ip_index
                fallback_text: SettingsMath.missing_choice_text(root.form.ip || "", "All interfaces")
                onSelected: row => {
                    const addresses = root.shell ? root.shell.interface_addresses : []
                    if (row < 0 || row >= addresses.length)
                        return
                    root.shell.form = Object.assign({}, root.form, { ip: addresses[row], ip_index: row })
                }
            }

            SettingsCaption {
                width: rows.width
                size: 18
                text: "YRP Listen Port"
            }
            LineField {
                objectName: "port"
                width: rows.width
                height: 30
                text: root.form.port || ""
                validator: RegularExpressionValidator { regularExpression: /[0-9]*/ }
                Accessible.name: "YRP Listen Port"
                onTextEdited: root.write("port", text)
            }
            SettingsFieldWarning {
                objectName: "port_warning"
                width: rows.width
                text: root.form.port === undefined ? "" : SettingsMath.port_warning(root.form.port, "3650")
            }
            SettingsFieldWarning {
                objectName: "yrp_fault"
                width: rows.width
                colour: SettingsMath.fault_colour
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                text: SettingsMath.service_fault(root.shell, "yrp")
            }

            Item {
                width: rows.width
                height: Math.max(multicast_caption.implicitHeight, multicast.implicitHeight)
                SettingsCaption {
                    id: multicast_caption
                    width: Math.ceil(implicitWidth)
                    height: parent.height
                    size: 18
                    text: "Multicast"
                }
                OptionGroup {
                    id: multicast
                    objectName: "multicast"
                    x: multicast_caption.width + 8
                    width: parent.width - x
                    height: parent.height
                    options: [{ label: "Off", value: 0 }, { label: "Listen", value: 1 },
                              { label: "Broadcast", value: 2 }]
                    value: root.form.multicast_mode === undefined ? 0 : root.form.multicast_mode
                    onSelected: mode => root.write("multicast_mode", mode)
                }
            }

            SettingsCaption {
                width: rows.width
                size: 18
                text: "Encryption Key"
            }
            LineField {
                objectName: "key"
                width: rows.width
                height: 30
                revealable: true
                placeholderText: "32 bit key"
                text: root.form.encryption_key || ""
                Accessible.name: "Encryption Key"
                // Its name on the bus while masked, which Qt Quick withholds from Accessible.name.
                readonly property string access_name: "Encryption Key"
                onTextEdited: root.write("encryption_key", text)
            }

            Item {
                objectName: "fuzzy_row"
                width: rows.width
                height: Math.max(fuzzy_caption.implicitHeight, 30)
                SettingsCaption {
                    id: fuzzy_caption
                    width: parent.width - threshold_field.width - 10 - fuzzy_toggle.width
                    height: parent.height
                    size: 18
                    text: "Fuzzy Track Matching"
                    HoverTooltip {
                        objectName: "fuzzy_help"
                        width: Math.min(parent.width, Math.ceil(parent.contentWidth))
                        height: parent.height
                        help: true
                        text: "Uses pattern matching to find track titles close in similarity."
                    }
                }
                LineField {
                    id: threshold_field
                    objectName: "threshold"
                    x: fuzzy_caption.width
                    width: 70
                    height: parent.height
                    faulty: {
                        const n = SettingsMath.locale_number(text, root.decimal_point)
                        return isNaN(n) || n < 0 || n > 1
                    }
                    Accessible.name: "Fuzzy Track Matching threshold"
                    onTextEdited: root.write("fuzzy_threshold", SettingsMath.typed_number(text, root.decimal_point))
                }
                SettingsToggle {
                    id: fuzzy_toggle
                    objectName: "fuzzy_toggle"
                    x: parent.width - width
                    width: Math.min(60, implicitWidth)
                    height: parent.height
                    caption: "Fuzzy Track Matching"
                    flips: false
                    is_on: root.form.fuzzy_matching === true
                    onClicked: root.write("fuzzy_matching", !root.form.fuzzy_matching)
                }
            }

            Item {
                objectName: "offset_row"
                width: rows.width
                height: Math.max(offset_caption.implicitHeight, 30)
                SettingsCaption {
                    id: offset_caption
                    width: parent.width - offset_field.width
                    height: parent.height
                    size: 18
                    text: "Global Timecode Offset (secs)"
                }
                LineField {
                    id: offset_field
                    objectName: "offset"
                    x: parent.width - width
                    width: 70
                    height: parent.height
                    placeholderText: "0.0"
                    faulty: isNaN(SettingsMath.locale_number(text, root.decimal_point))
                    Accessible.name: "Global Timecode Offset (secs)"
                    onTextEdited: root.write("global_timecode_offset",
                                             SettingsMath.typed_number(text, root.decimal_point))
                }
            }

            SettingsCaption {
                width: rows.width
                size: 18
                text: "Frame Rate"
            }
            Dropdown {
                objectName: "frame_rate"
                width: rows.width
                background: "#282828"
                model: SettingsMath.frame_rate_texts
                current_index: SettingsMath.frame_rate_row(root.form.fps)
                onSelected: row => {
                    const fps = SettingsMath.frame_rate_of_row(row)
                    if (fps >= 0)
                        root.write("fps", fps)
                }
            }

            AppButton {
                objectName: "check_update"
                width: rows.width
                height: 40
                text: "Check For Update"
                background: "#282828"
                Accessible.role: Accessible.Button
                Accessible.name: text
                onClicked: {
                    if (root.shell && root.shell.bridge)
                        root.shell.bridge.check_for_updates()
                }
            }
            Text {
                objectName: "update_status"
                width: rows.width
                visible: text !== ""
                text: root.shell ? root.shell.update_status : ""
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: SettingsMath.legible(12 * root.ui_scale)
                color: "#c8c8c8"
            }
        }
    }

    Text {
        id: version_line
        objectName: "version"
        y: root.height - height
        width: root.width
        height: 24
        text: "Version " + (root.shell ? root.shell.version : "")
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font.pixelSize: SettingsMath.legible(12 * root.ui_scale)
        color: "#787878"
    }
}
