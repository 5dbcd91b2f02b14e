import QtQuick
import Nembra.Ui

// In-place editor of one text cell of a cue row. Shows `value` and follows it while clean; once the
// text is changed (typing, or an assistive tool setting it), the typed text stays until the edit
// commits (Return or focus loss), and only then is it handed on through committed. Focus loss shows
// `value` again, so a text the host refused does not linger.
TextInput {
    id: root

    property string value: ""
    property bool dirty: false

    signal committed(string text)

    // Set while the field writes its own text, so that only outside changes count as edits.
    property bool showing_value: false
    property string seen_value: ""

    function commit() {
        if (!dirty)
            return
        dirty = false
        committed(text)
    }

    // Outside an edit a long text shows its beginning.
    function show_value() {
        showing_value = true
        text = value
        showing_value = false
        if (!activeFocus)
            cursorPosition = 0
    }

    color: Theme.text_color
    selectionColor: Theme.selection_background
    selectedTextColor: Theme.selection_foreground
    selectByMouse: true
    clip: true
    readOnly: false
    activeFocusOnTab: true

    Component.onCompleted: {
        seen_value = value
        show_value()
    }
    onValueChanged: {
        if (value === seen_value)
            return
        seen_value = value
        if (!dirty)
            show_value()
    }
    onTextChanged: {
        if (!showing_value)
            dirty = true
    }
    onAccepted: commit()
    // A row that goes away (scrolled out of the table's cache, or removed) takes no typed text with it.
    Component.onDestruction: commit()
    onActiveFocusChanged: {
        if (activeFocus)
            return
        commit()
        show_value()
    }

    Accessible.role: Accessible.EditableText
    Accessible.editable: true
}
