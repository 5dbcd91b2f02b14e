import QtQuick
import Nembra.Ui

// A one-line field of a node card: a dark rounded box whose border turns amber while the field has
// the keyboard and red for a value the script can't use. It shows `source_text` until the user
// edits it, then keeps what was typed while its row refreshes, and reports every change with the
// whole text. Keys it leaves unused stop here, so they never reach the graph's shortcuts; Escape
// alone goes on, and the graph takes the keyboard back.
Rectangle {
    id: root

    property string source_text: ""
    property bool invalid: false
    property color text_color: "#f0f0f0"
    property string field_name: ""
    property real inset: 5
    readonly property alias input: input
    readonly property bool focused: input.activeFocus
    signal edited(string text)

    property bool typed: false
    property bool putting: false

    radius: 3
    color: focused ? "#101010" : "#1b1b1b"
    border.width: invalid ? 1.5 : 1
    border.color: invalid ? "#ff5c5c" : focused ? "#f5a623" : "#333333"

    function put(text) {
        putting = true
        input.text = text
        putting = false
    }
    onSource_textChanged: if (!typed) put(source_text)
    Component.onCompleted: put(source_text)

    TextInput {
        id: input
        objectName: "field_input"
        x: root.inset
        width: Math.max(0, root.width - 2 * root.inset)
        height: root.height
        font.family: "DejaVu Sans Mono"
        font.pixelSize: 11
        color: root.text_color
        verticalAlignment: TextInput.AlignVCenter
        clip: true
        selectByMouse: true
        selectionColor: Theme.selection_background
        selectedTextColor: Theme.selection_foreground
        renderType: Text.QtRendering
        Accessible.role: Accessible.EditableText
        Accessible.name: root.field_name
        onTextChanged: {
            // Until the first edit only a change away from the row's text is the user's.
            if (root.putting || (!root.typed && text === root.source_text))
                return
            root.typed = true
            root.edited(text)
        }
        Keys.priority: Keys.AfterItem
        // Escape goes on to the graph, which takes the keyboard back from the field.
        Keys.onPressed: (event) => event.accepted = event.key !== Qt.Key_Escape
    }
}
