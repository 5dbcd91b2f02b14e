import QtQuick
import Nembra.Ui
import "NodeCardMath.js" as NodeCardMath

// One argument (or table entry) of a node card in one line: up to nine parts side by side, each
// present only while its rule holds. Every edit leaves as a signal with the row's index; the row
// never changes its own record.
// A card holds many rows, so a row is few items: its texts are plain Text items, the parts
// that take input are made only where the row has them, and the places are computed, not laid out.
Item {
    id: row

    required property int index
    required property string name
    required property string value
    required property string quote
    required property string plugged_label
    required property int line_count
    required property bool value_editable
    required property bool quotable
    required property bool order_choice
    required property bool value_invalid
    required property bool name_invalid
    required property bool raw_text
    required property bool name_editable
    required property bool removable
    property bool editable: false
    // The graph view's zoom, for the glyph buttons' pictures.
    property real zoom: 1
    // The width of one ellipsis in the value's font, the least a shrunken value keeps.
    property real ellipsis_width: 0

    readonly property bool text_mode: quote !== ""
    readonly property real row_height: raw_text ? Math.max(1, line_count) * 14 + 10 : 20

    // Which of the nine parts are present, left to right.
    readonly property bool linked: plugged_label !== ""
    readonly property bool multi_line: NodeCardMath.multi_line(row)
    readonly property bool wants_field: !raw_text && !linked && editable && value_editable
    readonly property bool has_name_label: !raw_text && (!editable || !name_editable)
    readonly property bool has_name_field: editable && name_editable
    readonly property bool has_value_text: (!raw_text && !linked && !order_choice && (!editable || !value_editable))
                                           || (wants_field && multi_line)
    readonly property bool has_value_field: wants_field && !multi_line
    readonly property bool has_mode_toggle: !linked && editable && value_editable && (quotable || quote !== "")
    readonly property bool has_remove_button: editable && removable

    // Where they stand, 8 px apart: the name and the buttons keep their widths, the value parts
    // share the rest but keep their least widths, so a row too narrow runs past its right edge.
    // Parts stand on whole pixels (the share is rounded) and the choice chip takes the odd pixel
    // of a shared width. The name's width is measured from its text, so the row is placed once.
    readonly property real name_width: has_name_label ? Math.ceil(TextWidths.advance(name, name_text.pixel_size))
                                                      : has_name_field ? name_field_slot.field_width : 0
    readonly property real value_x: has_name_label || has_name_field ? name_width + 8 : 0
    readonly property bool has_value_part: linked || has_value_text || raw_text || has_value_field
    readonly property real value_least: linked && link_slot.item ? Math.ceil((link_slot.item as Text).implicitWidth)
                                        : has_value_text && value_text_slot.item
                                          ? Math.min(Math.ceil((value_text_slot.item as Text).implicitWidth), ellipsis_width) : 0
    readonly property real buttons_width: (has_mode_toggle ? 26 : 0) + (has_remove_button ? 24 : 0)
    readonly property real shared: Math.max(0, Math.round(width - value_x - buttons_width
                                                          - (order_choice && has_value_part ? 8 : 0)))
    readonly property real chip_width: !order_choice ? 0
                                       : !has_value_part ? shared
                                       : Math.max(0, Math.min(Math.ceil(shared / 2), shared - value_least))
    readonly property real value_part_x: value_x + (order_choice ? chip_width + 8 : 0)
    readonly property real value_part_width: has_value_part ? Math.max(value_least, shared - chip_width) : 0
    readonly property real buttons_x: has_value_part ? value_part_x + value_part_width + 8
                                      : order_choice ? value_x + chip_width + 8 : value_x

    signal name_edited(int index, string text)
    signal value_edited(int index, string text)
    signal mode_toggled(int index)
    signal choice_clicked(int index)
    signal remove_clicked(int index)

    height: row_height
    objectName: "argument_row_" + index

    NodeArgumentText {
        id: name_text
        objectName: "name_label"
        visible: row.has_name_label
        width: row.name_width
        height: row.height
        text: visible ? row.name : ""
        color: "#9c9c9c"
    }
    // Slots that stay empty in most rows place their parts themselves, so an empty one costs little.
    Loader {
        id: name_field_slot
        objectName: "name_field_slot"
        readonly property real field_width: item ? NodeCardMath.name_field_width((item as NodeTextField).input.contentWidth) : 48
        active: row.has_name_field
        sourceComponent: NodeTextField {
            objectName: "name_field"
            width: row.name_width
            height: row.height
            source_text: row.name
            invalid: row.name_invalid
            text_color: "#d8c9ff"
            field_name: row.name
            onEdited: (text) => row.name_edited(row.index, text)
        }
    }
    Loader {
        objectName: "choice_chip_slot"
        active: row.order_choice
        sourceComponent: NodeArgumentChoiceChip {
            objectName: "choice_chip"
            x: row.value_x
            width: row.chip_width
            height: row.height
            code: row.value
            editable: row.editable
            onClicked: row.choice_clicked(row.index)
        }
    }
    Loader {
        id: link_slot
        active: row.linked
        sourceComponent: NodeArgumentText {
            objectName: "link_label"
            x: row.value_part_x
            width: row.value_part_width
            height: row.height
            text: "\u25c0 " + row.plugged_label
            color: "#b98aa3"
            font.italic: true
            horizontalAlignment: Text.AlignRight
        }
    }
    Loader {
        id: value_text_slot
        active: row.has_value_text
        sourceComponent: NodeArgumentText {
            objectName: "value_text"
            x: row.value_part_x
            width: row.value_part_width
            height: row.height
            text: NodeCardMath.first_line(row.value)
            color: row.text_mode ? "#a5d6a7" : "#e6e6e6"
            font.family: "DejaVu Sans Mono"
            horizontalAlignment: Text.AlignRight
            elide: Text.ElideRight
        }
    }
    // The value typed in: a code block or a one-line field.
    Loader {
        objectName: "value_slot"
        active: row.raw_text || row.has_value_field
        x: row.value_part_x
        width: row.value_part_width
        height: row.height
        sourceComponent: row.raw_text ? code_field : value_field
    }
    Component {
        id: code_field
        NodeArgumentCodeField {
            objectName: "code_field"
            source_text: row.value
            invalid: row.value_invalid
            editable: row.editable
            field_name: row.name
            onEdited: (text) => row.value_edited(row.index, text)
        }
    }
    Component {
        id: value_field
        NodeTextField {
            objectName: "value_field"
            width: row.value_part_width
            height: row.height
            source_text: row.value
            invalid: row.value_invalid
            text_color: row.text_mode ? "#a5d6a7" : "#f0f0f0"
            field_name: row.name
            onEdited: (text) => row.value_edited(row.index, text)
        }
    }
    Loader {
        objectName: "mode_toggle_slot"
        active: row.has_mode_toggle
        x: row.buttons_x
        y: (row.height - 16) / 2
        width: 18
        height: 16
        sourceComponent: NodeArgumentGlyphButton {
            objectName: "mode_toggle"
            zoom: row.zoom
            // Its own size from the start: a text laid out at one width is laid out again at another.
            width: 18
            glyph: row.text_mode ? "\"" : "\u0192"
            glyph_colour: row.text_mode ? "#a5d6a7" : "#b0b0b0"
            tooltip_text: row.text_mode
                ? "**Text.** Click to use a Lua expression instead (a variable, a sum, a call)."
                : "**Lua expression.** Click to make it text (sent as written, in quotes)."
            onClicked: row.mode_toggled(row.index)
        }
    }
    Loader {
        objectName: "remove_button_slot"
        active: row.has_remove_button
        x: row.buttons_x + (row.has_mode_toggle ? 26 : 0)
        y: (row.height - 16) / 2
        width: 16
        height: 16
        sourceComponent: NodeArgumentGlyphButton {
            objectName: "remove_button"
            zoom: row.zoom
            width: 16
            removes: true
            glyph: "\u00d7"
            tooltip_text: "Remove this argument"
            onClicked: row.remove_clicked(row.index)
        }
    }
}
