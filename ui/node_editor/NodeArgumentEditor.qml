import QtQuick
import QtQuick.Layouts
import "NodeCardMath.js" as NodeCardMath

// One argument (or table entry) of a node card in one line: up to nine parts side by side, each
// present only while its rule holds. Every edit leaves as a signal with the row's index; the row
// never changes its own record.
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
    // The width of one ellipsis in the value's font, the least a shrunken value keeps.
    property real ellipsis_width: 0

    readonly property bool text_mode: quote !== ""
    readonly property var parts: NodeCardMath.parts(row, editable)
    readonly property real row_height: NodeCardMath.row_height(raw_text, line_count)

    signal name_edited(int index, string text)
    signal value_edited(int index, string text)
    signal mode_toggled(int index)
    signal choice_clicked(int index)
    signal remove_clicked(int index)

    height: row_height
    objectName: "argument_row_" + index

    RowLayout {
        id: box
        anchors.fill: parent
        spacing: 8

        Loader {
            objectName: "name_label"
            active: row.parts.name_label
            visible: active
            Layout.fillHeight: true
            Layout.minimumWidth: Math.ceil(implicitWidth)
            Layout.preferredWidth: Layout.minimumWidth
            sourceComponent: NodeArgumentText {
                text: row.name
                color: "#9c9c9c"
            }
        }
        Loader {
            objectName: "name_field"
            active: row.parts.name_field
            visible: active
            readonly property real field_width: item ? NodeCardMath.name_field_width((item as NodeTextField).text_width) : 48
            Layout.fillHeight: true
            Layout.minimumWidth: field_width
            Layout.maximumWidth: field_width
            Layout.preferredWidth: field_width
            sourceComponent: NodeTextField {
                source_text: row.name
                invalid: row.name_invalid
                text_color: "#d8c9ff"
                field_name: row.name
                onEdited: (text) => row.name_edited(row.index, text)
            }
        }
        Loader {
            objectName: "choice_chip"
            active: row.parts.choice_chip
            visible: active
            Layout.fillHeight: true
            Layout.fillWidth: true
            Layout.preferredWidth: 0
            sourceComponent: NodeArgumentChoiceChip {
                code: row.value
                editable: row.editable
                onClicked: row.choice_clicked(row.index)
            }
        }
        Loader {
            objectName: "link_label"
            active: row.parts.link_label
            visible: active
            Layout.fillHeight: true
            Layout.fillWidth: true
            Layout.minimumWidth: Math.ceil(implicitWidth)
            Layout.preferredWidth: Layout.minimumWidth
            sourceComponent: NodeArgumentText {
                text: "\u25c0 " + row.plugged_label
                color: "#b98aa3"
                font.italic: true
                horizontalAlignment: Text.AlignRight
            }
        }
        Loader {
            objectName: "value_text"
            active: row.parts.value_text
            visible: active
            Layout.fillHeight: true
            Layout.fillWidth: true
            Layout.minimumWidth: Math.min(Math.ceil(implicitWidth), row.ellipsis_width)
            Layout.preferredWidth: Math.ceil(implicitWidth)
            sourceComponent: NodeArgumentText {
                text: NodeCardMath.first_line(row.value)
                color: row.text_mode ? "#a5d6a7" : "#e6e6e6"
                font.family: "DejaVu Sans Mono"
                horizontalAlignment: Text.AlignRight
                elide: Text.ElideRight
            }
        }
        Loader {
            objectName: "code_field"
            active: row.parts.code_field
            visible: active
            Layout.fillHeight: true
            Layout.fillWidth: true
            Layout.preferredWidth: 0
            sourceComponent: NodeArgumentCodeField {
                source_text: row.value
                invalid: row.value_invalid
                editable: row.editable
                field_name: row.name
                onEdited: (text) => row.value_edited(row.index, text)
            }
        }
        Loader {
            objectName: "value_field"
            active: row.parts.value_field
            visible: active
            Layout.fillHeight: true
            Layout.fillWidth: true
            Layout.preferredWidth: 0
            sourceComponent: NodeTextField {
                source_text: row.value
                invalid: row.value_invalid
                text_color: row.text_mode ? "#a5d6a7" : "#f0f0f0"
                field_name: row.name
                onEdited: (text) => row.value_edited(row.index, text)
            }
        }
        Loader {
            objectName: "mode_toggle"
            active: row.parts.mode_toggle
            visible: active
            Layout.fillHeight: true
            Layout.minimumWidth: 18
            Layout.maximumWidth: 18
            Layout.preferredWidth: 18
            sourceComponent: NodeArgumentGlyphButton {
                glyph: row.text_mode ? "\"" : "\u0192"
                glyph_size: 12
                glyph_bold: true
                glyph_colour: row.text_mode ? "#a5d6a7" : "#b0b0b0"
                radius: 3
                bordered: true
                idle_background: "#2a2a2a"
                hover_background: "#3a3a3a"
                pressed_background: "#4a4a4a"
                tooltip_text: row.text_mode
                    ? "**Text.** Click to use a Lua expression instead (a variable, a sum, a call)."
                    : "**Lua expression.** Click to make it text (sent as written, in quotes)."
                onClicked: row.mode_toggled(row.index)
            }
        }
        Loader {
            objectName: "remove_button"
            active: row.parts.remove_button
            visible: active
            Layout.fillHeight: true
            Layout.minimumWidth: 16
            Layout.maximumWidth: 16
            Layout.preferredWidth: 16
            sourceComponent: NodeArgumentGlyphButton {
                glyph: "\u00d7"
                glyph_size: 13
                glyph_colour: "#9a9a9a"
                hover_glyph_colour: "#ff7b7b"
                radius: 8
                hover_background: "#4a2a2a"
                pressed_background: "#6a2c2c"
                tooltip_text: "Remove this argument"
                onClicked: row.remove_clicked(row.index)
            }
        }
    }
}
