import QtQuick
import QtQuick.Layouts
import Nembra.Ui

// The "Web" page: the local web server and viewer, the Ambrel relay with its room code, and the
// MCP server. The fields are form edits until Apply; the room code acts at once.
SettingsPageFrame {
    id: root

    property var shell: null

    readonly property var form: shell ? shell.form : ({})
    readonly property real scale: WidgetMath.window_scale(Window.window)
    readonly property string port_text: form.webserver_port !== undefined ? String(form.webserver_port) : ""
    readonly property string room_code: shell ? shell.room_code : ""

    function write(name, value) {
        if (shell)
            shell.write_field(name, value)
    }
    function open_url(url) {
        if (url !== "" && shell && shell.bridge)
            shell.bridge.open_url(url)
    }

    component ChoiceRow: RowLayout {
        id: choice_row
        property string caption: ""
        property string field: ""
        property string help_text: ""
        property var options: []
        spacing: 0
        Layout.fillWidth: true
        SettingsCaption {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            text: choice_row.caption
            size: 18
            elide: Text.ElideNone
            Layout.fillHeight: true
            Layout.fillWidth: true
            Layout.preferredWidth: Math.ceil(implicitWidth)
            HoverTooltip {
                objectName: choice_row.field + "_help"
                x: 0
                width: Math.ceil(parent.implicitWidth)
                height: parent.height
                help: true
                text: choice_row.help_text
            }
        }
        OptionGroup {
            objectName: choice_row.field
            options: choice_row.options
            value: root.form[choice_row.field] !== undefined ? root.form[choice_row.field] : 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            onSelected: v => root.write(choice_row.field, v)
        }
    }

    Item {
        width: root.body.width
        height: column.implicitHeight + 20

        ColumnLayout {
            id: column
            x: 10
            y: 10
            width: parent.width - 20
            spacing: 10

            SettingsSwitchRow {
                caption: "Enable Webserver"
                toggle_name: "webserver_enabled"
                is_on: root.form.webserver_enabled === true
                onFlip: root.write("webserver_enabled", !(root.form.webserver_enabled === true))
            }
            SettingsFieldWarning {
                objectName: "web_fault"
                Layout.fillWidth: true
                colour: SettingsMath.fault_colour
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                text: SettingsMath.service_fault(root.shell, "web")
            }

            RowLayout {
                spacing: 0
                Layout.fillWidth: true
                SettingsCaption {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    text: "Webserver Port"
                    size: 18
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                }
                LineField {
                    id: port_field
                    objectName: "webserver_port"
                    text: root.port_text
                    inputMethodHints: Qt.ImhDigitsOnly
                    // Only digits up to 65535: Apply would serve 8080 on any other text.
                    validator: RegularExpressionValidator { regularExpression: /^0*(6553[0-5]|655[0-2][0-9]|65[0-4][0-9]{2}|6[0-4][0-9]{3}|[1-5][0-9]{4}|[1-9][0-9]{0,3})?$/ }
                    Accessible.name: "Webserver Port"
                    Layout.preferredWidth: 160
                    Layout.minimumHeight: 32
                    Layout.fillHeight: true
                    onTextChanged: {
                        if (text !== root.port_text && WebPageMath.port_text_ok(text))
                            root.write("webserver_port", text)
                    }
                }
            }

            ChoiceRow {
                caption: "Web Viewer Mode"
                field: "webviewer_mode"
                help_text: WebPageMath.viewer_mode_help
                options: WebPageMath.viewer_modes
            }

            Text {
                objectName: "access_hint"
                text: WebPageMath.access_hint(root.port_text)
                textFormat: Text.RichText
                wrapMode: Text.Wrap
                font.pixelSize: SettingsMath.legible(12 * root.scale)
                color: "#c8c8c8"
                linkColor: WebPageMath.link_colour
                Layout.fillWidth: true
                Accessible.role: Accessible.StaticText
                Accessible.name: "Webserver can be accessed at https://localhost:" + root.port_text
                    + " or https://<your-ip>:" + root.port_text
                // The form's port, not the markup's escaped copy, is what opens.
                onLinkActivated: root.open_url(WebPageMath.hint_url(root.port_text))
                HoverHandler { cursorShape: parent.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor }
            }

            SettingsSwitchRow {
                caption: "Enable Ambrel"
                toggle_name: "ambrel_enabled"
                caption_alignment: Text.AlignTop
                is_on: root.form.ambrel_enabled === true
                Layout.topMargin: 20
                onFlip: root.write("ambrel_enabled", !(root.form.ambrel_enabled === true))
            }

            ChoiceRow {
                caption: "Ambrel Mode"
                field: "ambrel_mode"
                help_text: WebPageMath.ambrel_mode_help
                options: WebPageMath.viewer_modes
            }

            ChoiceRow {
                caption: "Ambrel Role"
                field: "ambrel_role"
                help_text: WebPageMath.ambrel_role_help
                options: WebPageMath.ambrel_roles
            }

            RowLayout {
                spacing: 0
                Layout.fillWidth: true
                Layout.minimumHeight: 30
                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.minimumWidth: Math.ceil(code_text.implicitWidth)
                    Layout.preferredWidth: Math.ceil(code_text.implicitWidth)
                    Text {
                        id: code_text
                        objectName: "room_code"
                        anchors.centerIn: parent
                        text: root.room_code
                        textFormat: Text.PlainText
                        font.pixelSize: SettingsMath.legible(18 * root.scale)
                        font.weight: Font.Black
                        color: "#64c864"
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: root.open_url(WebPageMath.viewer_link(root.room_code, root.shell ? root.shell.viewer_domain : ""))
                    }
                }
                AppButton {
                    id: regenerate
                    objectName: "regenerate_code"
                    text: "Regenerate Code"
                    // Never narrower than its text: the page scrolls sideways instead.
                    Layout.minimumWidth: implicitWidth + 16
                    Layout.maximumWidth: Math.max(150, implicitWidth + 16)
                    Layout.fillWidth: true
                    Layout.preferredHeight: 30
                    Layout.alignment: Qt.AlignTop
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    onClicked: {
                        if (root.shell && root.shell.bridge)
                            root.shell.bridge.regenerate_code()
                    }
                }
            }

            Rectangle {
                color: "#5a5a5a"
                Layout.fillWidth: true
                Layout.preferredHeight: 1
            }

            ChoiceRow {
                caption: "MCP Server"
                field: "mcp_mode"
                help_text: WebPageMath.mcp_help
                options: WebPageMath.mcp_modes
            }
            SettingsFieldWarning {
                objectName: "mcp_fault"
                Layout.fillWidth: true
                colour: SettingsMath.fault_colour
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                text: SettingsMath.service_fault(root.shell, "mcp")
            }
        }
    }
}
