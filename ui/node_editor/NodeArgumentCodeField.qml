import QtQuick
import Nembra.Ui

// A block of Lua code edited in place: several lines, no wrapping, Tab indents by four spaces;
// read-only while the graph is. It shows the row's code until the user edits it, then keeps what
// was typed, and reports every change with the whole text.
Rectangle {
    id: root

    property string source_text: ""
    property bool invalid: false
    property bool editable: false
    property string field_name: ""
    readonly property alias input: input
    readonly property bool focused: input.activeFocus
    signal edited(string text)

    property bool typed: false
    property bool putting: false

    radius: 3
    color: focused ? "#101010" : "#1b1b1b"
    border.width: invalid ? 1.5 : 1
    border.color: invalid ? "#ff5c5c" : focused ? "#f5a623" : "#333333"
    clip: true

    function put(text) {
        putting = true
        input.text = text
        putting = false
    }
    onSource_textChanged: if (!typed) put(source_text)
    Component.onCompleted: put(source_text)

    TextEdit {
        id: input
        objectName: "code_field_input"
        x: 6
        y: 5
        width: Math.max(0, root.width - 12)
        height: Math.max(0, root.height - 10)
        font.family: "DejaVu Sans Mono"
        font.pixelSize: 11
        color: "#f0f0f0"
        wrapMode: TextEdit.NoWrap
        verticalAlignment: TextEdit.AlignTop
        textFormat: TextEdit.PlainText
        readOnly: !root.editable
        selectByMouse: true
        selectionColor: Theme.selection_background
        selectedTextColor: Theme.selection_foreground
        renderType: Text.QtRendering
        Accessible.role: Accessible.EditableText
        Accessible.name: root.field_name
        Accessible.readOnly: readOnly
        onTextChanged: {
            // Until the first edit only a change away from the row's text is the user's.
            if (root.putting || (!root.typed && text === root.source_text))
                return
            root.typed = true
            root.edited(text)
        }
        // Tab indents; with a modifier it neither indents nor types a tab character.
        Keys.onPressed: (event) => {
            if (event.key !== Qt.Key_Tab && event.key !== Qt.Key_Backtab)
                return
            if (event.key === Qt.Key_Tab && event.modifiers === Qt.NoModifier && !readOnly)
                insert(cursorPosition, "    ")
            event.accepted = true
        }
        Keys.priority: Keys.BeforeItem
    }
    // Keys the code leaves unused stop here, so they never reach the graph's shortcuts; Escape goes
    // on, and the graph takes the keyboard back.
    Keys.onPressed: (event) => event.accepted = event.key !== Qt.Key_Escape
}
