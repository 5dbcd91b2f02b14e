import QtQuick
import "NodeCardMath.js" as NodeCardMath

// One value line of a compact card: the link after a triangle, a field while the value can be
// typed, else the value as text.
Rectangle {
    id: line

    required property int index
    required property string value
    required property string quote
    required property string plugged_label
    required property int line_count
    required property bool value_editable
    required property bool value_invalid
    required property bool raw_text
    property bool editable: false
    readonly property bool linked: plugged_label !== ""
    readonly property bool field_shown: !linked && editable && value_editable && !NodeCardMath.multi_line(line)
    readonly property bool focused: field_loader.item ? (field_loader.item as NodeTextField).focused : false
    // The width that shows the link whole, its insets included; 0 without a link.
    readonly property real link_width: link_loader.item ? Math.ceil((link_loader.item as Text).implicitWidth) + 8 : 0
    signal edited(int index, string text)

    x: 16
    y: NodeCardMath.compact_line_y(index)
    height: 18
    radius: 3
    color: field_shown ? (focused ? "#101010" : "#1b1b1b") : "#00000000"
    border.width: field_shown ? 1 : 0
    border.color: value_invalid ? "#ff5c5c" : focused ? "#f5a623" : "#3a3a3a"
    objectName: "value_line_" + index

    Loader {
        id: link_loader
        active: line.linked
        x: 4
        width: Math.max(0, line.width - 8)
        height: 18
        sourceComponent: NodeArgumentText {
            objectName: "link_text"
            text: "\u25c0 " + line.plugged_label
            font.pixelSize: 10
            color: "#b98aa3"
            elide: Text.ElideRight
        }
    }
    Loader {
        active: !line.linked && !line.field_shown
        x: 4
        width: Math.max(0, line.width - 8)
        height: 18
        sourceComponent: NodeArgumentText {
            text: NodeCardMath.first_line(line.value)
            font.family: "DejaVu Sans Mono"
            color: line.quote === "" ? "#e6e6e6" : "#a5d6a7"
            elide: Text.ElideRight
        }
    }
    // The line draws the field's frame itself, so the field's own box stays clear.
    Loader {
        id: field_loader
        active: line.field_shown
        x: 4
        width: Math.max(0, line.width - 8)
        height: 18
        sourceComponent: NodeTextField {
            color: "transparent"
            border.width: 0
            inset: 0
            source_text: line.value
            text_color: line.quote === "" ? "#f0f0f0" : "#a5d6a7"
            onEdited: (text) => line.edited(line.index, text)
        }
    }
}
