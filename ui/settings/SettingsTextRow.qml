import QtQuick
import Nembra.Ui

// A caption over its text field, and for a port the line that tells what Apply will use instead
// of the text. Every keystroke raises `edited` with the whole text as typed.
Column {
    id: root

    property alias caption: caption_text.text
    property string text: ""
    property alias placeholder: field.placeholderText
    // A port field takes digits only and warns while Apply would use `port_fallback`.
    property int port_fallback: 0
    readonly property alias field: field

    signal edited(string text)

    spacing: 10

    SettingsCaption { id: caption_text; objectName: "caption"; size: 18; width: root.width }

    LineField {
        id: field
        width: root.width
        height: Math.max(32, implicitHeight)
        font.pixelSize: SettingsMath.legible(13 * WidgetMath.window_scale(root.Window.window))
        text: root.text
        validator: root.port_fallback > 0 ? digits : null
        inputMethodHints: root.port_fallback > 0 ? Qt.ImhDigitsOnly : Qt.ImhNone
        Accessible.name: root.caption
        onTextEdited: root.edited(text)
    }

    SettingsFieldWarning {
        objectName: "warning"
        width: root.width
        text: root.port_fallback > 0 ? SettingsMath.port_warning(root.text, root.port_fallback) : ""
    }

    RegularExpressionValidator {
        id: digits
        regularExpression: /[0-9]*/
    }
}
