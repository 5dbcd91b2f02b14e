import QtQuick
import Nembra.Ui

// The "DMX" tab: the Art-Net timecode output, the Art-Net control input and the sACN control
// input. Every control shows one form field and writes a whole new form; nothing is kept here
// but which number fields were last held to a bound, for their warnings.
SettingsPageFrame {
    id: root

    property var shell: null
    readonly property var form: shell ? shell.form : ({})
    readonly property real ui_scale: WidgetMath.window_scale(Window.window)
    readonly property real header_size: 20 * ui_scale
    readonly property real toggle_caption_size: 18 * ui_scale
    readonly property real field_caption_size: 16 * ui_scale

    // Field name -> true while its last edit on this page was held to a bound.
    property var held: ({})

    // The widest line with the column's paddings; a narrower page scrolls sideways.
    content_min_width: Math.max(artnet_header.implicitWidth, sacn_header.implicitWidth,
                                timecode_row.implicitWidth, control_row.implicitWidth,
                                sacn_row.implicitWidth, artnet_address_row.implicitWidth,
                                sacn_address_row.implicitWidth) + 20

    // An equal value leaves the form as it is: nothing is notified and Apply does not pulse.
    function write(name, value) {
        if (!shell || shell.form[name] === value)
            return
        shell.write_field(name, value)
    }

    function text_of(name) {
        const v = form[name]
        return v === undefined || v === null ? "" : String(v)
    }

    // A pick stores the bare address and its row, so the closed list keeps showing the entry.
    function pick(address_name, index_name, row) {
        if (!shell || row < 0 || row >= shell.interface_addresses.length)
            return
        const address = shell.interface_addresses[row]
        if (shell.form[address_name] === address && shell.form[index_name] === row)
            return
        shell.form = SettingsMath.with_field(SettingsMath.with_field(shell.form, address_name, address),
                                             index_name, row)
    }

    function number_edited(field, name, low, high) {
        const r = SettingsMath.held_number(field.text, low, high)
        const marks = Object.assign({}, held)
        marks[name] = r.held
        held = marks
        write(name, r.text)
        // A held edit shows the bound at once, also where the form held it already.
        if (field.text !== r.text)
            field.text = r.text
    }

    // Shown while a field's text would not apply as typed, or its last edit was held to a bound.
    function warns(names, lows, high_of) {
        for (let i = 0; i < names.length; ++i)
            if (held[names[i]] || !SettingsMath.dmx_applies(text_of(names[i]), lows[i], high_of[i]))
                return true
        return false
    }

    component Header: Text {
        width: page_column.width
        textFormat: Text.PlainText
        font.pixelSize: root.header_size
        color: "#e6e6e6"
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    component ToggleRow: Item {
        id: row
        property string caption: ""
        property string field: ""
        readonly property real toggle_width: Math.max(toggle.implicitWidth, Math.min(60, width / 2))
        width: page_column.width
        implicitWidth: Math.ceil(caption_text.implicitWidth) + toggle.implicitWidth
        height: Math.max(Math.ceil(caption_text.implicitHeight), toggle.implicitHeight)
        Text {
            id: caption_text
            width: row.width - row.toggle_width
            height: row.height
            text: row.caption
            textFormat: Text.PlainText
            font.pixelSize: root.toggle_caption_size
            color: "#c8c8c8"
            verticalAlignment: Text.AlignVCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        SettingsToggle {
            id: toggle
            objectName: "toggle_" + row.field
            x: row.width - width
            width: row.toggle_width
            height: row.height
            caption: row.caption
            flips: false
            is_on: root.form[row.field] === true
            onClicked: root.write(row.field, !(root.form[row.field] === true))
        }
    }

    component InterfaceSelector: Dropdown {
        property string field: ""
        property string index_field: ""
        property string empty_text: ""
        objectName: "selector_" + field
        width: page_column.width
        height: Math.max(30 * root.ui_scale, 30)
        background: "#282828"
        model: root.shell ? root.shell.interface_labels : []
        current_index: root.form[index_field] === undefined ? 0 : root.form[index_field]
        fallback_text: SettingsMath.missing_choice_text(root.text_of(field), empty_text)
        tooltip: ""
        onSelected: row => root.pick(field, index_field, row)
    }

    component NumberGroup: Column {
        id: group
        property string caption: ""
        property string field: ""
        property int low: 0
        property int high: 511
        property real field_width: 60
        spacing: 10
        width: Math.max(Math.ceil(caption_text.implicitWidth), field_width)
        Text {
            id: caption_text
            width: group.width
            text: group.caption
            textFormat: Text.PlainText
            font.pixelSize: root.field_caption_size
            color: "#c8c8c8"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        LineField {
            id: number_field
            objectName: "number_" + group.field
            width: group.field_width
            height: 32
            clearable: false
            inputMethodHints: Qt.ImhDigitsOnly
            validator: RegularExpressionValidator { regularExpression: /[0-9]*/ }
            font.pixelSize: Math.max(11, 13 * root.ui_scale)
            value_text: root.text_of(group.field)
            Accessible.name: group.caption
            onText_entered: root.number_edited(number_field, group.field, group.low, group.high)
        }
    }

    Column {
        id: page_column
        objectName: "page_column"
        x: 10
        y: 10
        width: root.body.width - 20
        spacing: 10

        Header { id: artnet_header; objectName: "header_artnet"; text: "Artnet" }
        ToggleRow { id: timecode_row; caption: "Enable Artnet Timecode Output"; field: "artnet_enabled" }
        InterfaceSelector {
            field: "artnet_bind_address"; index_field: "artnet_bind_address_index"; empty_text: "Not set"
        }
        ToggleRow { id: control_row; caption: "Enable Artnet Control"; field: "artnet_control_enabled" }
        SettingsFieldWarning {
            objectName: "artnet_fault"
            width: page_column.width
            colour: SettingsMath.fault_colour
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            text: SettingsMath.service_fault(root.shell, "artnet")
        }
        InterfaceSelector {
            field: "artnet_listen_address"; index_field: "artnet_listen_address_index"
            empty_text: "All interfaces"
        }
        Item {
            id: artnet_address_row
            objectName: "artnet_address_row"
            width: page_column.width
            implicitWidth: subnet.width + universe.width + channel.width
            height: Math.max(subnet.implicitHeight, universe.implicitHeight, channel.implicitHeight)
            NumberGroup { id: subnet; caption: "Subnet"; field: "artnet_control_subnet"; high: 15 }
            NumberGroup {
                id: universe
                x: (parent.width - width) / 2
                caption: "Universe"; field: "artnet_control_universe"; high: 15
            }
            NumberGroup {
                id: channel
                x: parent.width - width
                caption: "Channel"; field: "artnet_control_channel"
            }
        }
        SettingsFieldWarning {
            objectName: "artnet_warning"
            width: page_column.width
            size: 13
            colour: "#e0a040"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            text: root.warns(["artnet_control_subnet", "artnet_control_universe", "artnet_control_channel"],
                             [0, 0, 0], [15, 15, 511])
                  ? "Subnet and Universe are 0\u201315; Channel is 0\u2013511, counted from 0." : ""
        }
        // The section gap: twice the spacing above "SACN Control" (an empty line would be skipped).
        Item {
            objectName: "section_spacer"
            width: page_column.width
            height: sacn_header.height + page_column.spacing
            Header { id: sacn_header; objectName: "header_sacn"; y: page_column.spacing; text: "SACN Control" }
        }
        ToggleRow { id: sacn_row; caption: "Enable SACN Control"; field: "sacn_control_enabled" }
        SettingsFieldWarning {
            objectName: "sacn_fault"
            width: page_column.width
            colour: SettingsMath.fault_colour
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            text: SettingsMath.service_fault(root.shell, "sacn")
        }
        InterfaceSelector {
            field: "sacn_listen_address"; index_field: "sacn_listen_address_index"; empty_text: "All interfaces"
        }
        Item {
            id: sacn_address_row
            objectName: "sacn_address_row"
            width: page_column.width
            implicitWidth: sacn_universe.width + sacn_channel.width
            height: Math.max(sacn_universe.implicitHeight, sacn_channel.implicitHeight)
            NumberGroup {
                id: sacn_universe
                caption: "Universe"; field: "sacn_universe"; low: 1; high: 63999; field_width: 80
            }
            NumberGroup {
                id: sacn_channel
                x: parent.width - width
                caption: "Channel"; field: "sacn_channel"
            }
        }
        SettingsFieldWarning {
            objectName: "sacn_warning"
            width: page_column.width
            size: 13
            colour: "#e0a040"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            text: root.warns(["sacn_universe", "sacn_channel"], [1, 0], [63999, 511])
                  ? "Universe is 1\u201363999; Channel is 0\u2013511, counted from 0." : ""
        }
    }
}
