import QtQuick
import QtQuick.Layouts
import Nembra.Ui

// The "Ableton Link/TCNet" page: the Link and TCNet switches, the address TCNet binds to and the
// layer routing, all edits of the shell's form until Apply.
SettingsPageFrame {
    id: root

    property var shell: null

    readonly property var form: shell ? shell.form : ({})
    readonly property real scale: WidgetMath.window_scale(Window.window)
    readonly property real label_size: 18 * scale

    function write(name, value) {
        if (shell)
            shell.write_field(name, value)
    }

    // The column with its 10 px margins, so the frame scrolls to the last row's margin.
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
                caption: "Enable Ableton Link"
                toggle_name: "link_toggle"
                is_on: root.form.ableton_link_enabled === true
                onFlip: root.write("ableton_link_enabled", !(root.form.ableton_link_enabled === true))
            }

            // The line is drawn at the top of a slot that takes no room: the gaps stay 10 each.
            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: 0
                Rectangle { width: parent.width; height: 1; color: "#5a5a5a" }
            }

            SettingsSwitchRow {
                caption: "Enable TCNet (Resolume)"
                toggle_name: "tcnet_toggle"
                is_on: root.form.tcnet_enabled === true
                onFlip: root.write("tcnet_enabled", !(root.form.tcnet_enabled === true))
            }
            SettingsFieldWarning {
                objectName: "tcnet_fault"
                Layout.fillWidth: true
                colour: SettingsMath.fault_colour
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                text: SettingsMath.service_fault(root.shell, "tcnet")
            }

            SettingsCaption {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                text: "TCNet Bind Address"
                size: 18
                verticalAlignment: Text.AlignTop
                Layout.fillWidth: true
            }

            Dropdown {
                id: bind_dropdown
                objectName: "bind_address"
                readonly property string address: root.form.tcnet_bind_address !== undefined
                    ? String(root.form.tcnet_bind_address) : ""
                readonly property var addresses: root.shell ? root.shell.interface_addresses : []
                model: root.shell ? root.shell.interface_labels : []
                // The row of the form's address, so a pick made on an earlier visit still shows.
                current_index: LinkTcnetMath.bind_row(addresses, address)
                fallback_text: SettingsMath.missing_choice_text(address, "Not set")
                background: "#282828"
                Layout.fillWidth: true
                onSelected: index => {
                    if (index >= 0 && index < addresses.length)
                        root.write("tcnet_bind_address", String(addresses[index]))
                }
            }

            RowLayout {
                spacing: 0
                Layout.fillWidth: true
                SettingsCaption {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    id: routing_caption
                    objectName: "routing_caption"
                    text: "TCNet Routing"
                    size: 18
                    elide: Text.ElideNone
                    Layout.fillHeight: true
                    HoverTooltip {
                        objectName: "routing_help"
                        anchors.fill: parent
                        help: true
                        text: "Which deck feeds each TCNet layer. **Live** is the live deck, what Layer M has always "
                            + "carried. A layer takes one source; a source can feed several layers."
                    }
                }
                Item { Layout.fillWidth: true }
                Text {
                    objectName: "reset"
                    text: "Reset"
                    textFormat: Text.PlainText
                    font.pixelSize: SettingsMath.legible(14 * root.scale)
                    color: reset_area.containsMouse ? "#dcdcdc" : "#8c8c8c"
                    verticalAlignment: Text.AlignVCenter
                    Layout.fillHeight: true
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    MouseArea {
                        id: reset_area
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: root.write("tcnet_routing", LinkTcnetMath.default_routing)
                    }
                }
            }

            TcnetRoutingTable {
                objectName: "routing_table"
                routing: root.form.tcnet_routing !== undefined ? root.form.tcnet_routing : LinkTcnetMath.default_routing
                deck_count: root.form.deck_count !== undefined ? root.form.deck_count : 0
                Layout.fillWidth: true
                Layout.preferredHeight: LinkTcnetMath.grid_height(deck_count)
                onRouting_edited: value => root.write("tcnet_routing", value)
            }
        }
    }
}
