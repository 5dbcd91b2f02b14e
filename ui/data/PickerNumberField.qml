import QtQuick
import Nembra.Ui
import "DateTimeMath.js" as DateTimeMath

// One number of the date-time picker: digits only, reports each edit clamped to its bounds and
// leaves `value` to the picker. A typed text stays while the field is being edited; once it loses
// the focus the field shows the stored value again, so a clamped entry does not linger.
Rectangle {
    id: root

    property int value: 0
    property int minimum: 0
    property int maximum: 9999
    property int digits: 2

    signal value_edited(int value)

    readonly property string padded_text: DateTimeMath.padded(value, digits)

    width: 50
    height: 30
    color: "#1e1e1e"
    border.width: 1
    border.color: "#3c3c3c"
    radius: 3

    TextInput {
        id: input
        objectName: "input"
        x: 4
        width: root.width - 8
        height: 30
        text: root.padded_text
        font.pixelSize: 14
        color: "#ffffff"
        horizontalAlignment: TextInput.AlignHCenter
        verticalAlignment: TextInput.AlignVCenter
        cursorDelegate: Rectangle { width: 1; color: input.color; visible: input.cursorVisible }
        selectionColor: Theme.selection_background
        selectedTextColor: Theme.selection_foreground
        selectByMouse: true
        validator: RegularExpressionValidator { regularExpression: /[0-9]*/ }
        Accessible.role: Accessible.EditableText
        Accessible.name: text
        onTextEdited: {
            // What was typed stays on screen while the field has the focus.
            text = text
            const v = DateTimeMath.parsed_value(text, root.minimum, root.maximum)
            if (v !== null)
                root.value_edited(v)
        }
        onActiveFocusChanged: {
            if (!activeFocus)
                text = Qt.binding(() => root.padded_text)
        }
    }
}
