import QtQuick
import Nembra.Ui

// One in-place field of a Set List row. It shows `value` and follows it until the user changes the
// text (typing, or an assistive tool setting it); then the typed text stays until the row commits
// it and calls show_value(), which shows the model's value again.
TextInput {
    id: root

    property string value: ""
    // Digits only, and the whole text selected on focus.
    property bool numeric: false
    property bool edited: false

    signal enter_pressed()
    signal focus_left()

    property bool showing_value: false

    function show_value() {
        showing_value = true
        text = value
        showing_value = false
        edited = false
        if (!activeFocus)
            cursorPosition = 0
    }

    font.pixelSize: 16
    color: Theme.text_color
    selectionColor: Theme.selection_background
    selectedTextColor: Theme.selection_foreground
    verticalAlignment: TextInput.AlignVCenter
    horizontalAlignment: numeric ? TextInput.AlignHCenter : TextInput.AlignLeft
    inputMethodHints: numeric ? Qt.ImhDigitsOnly : Qt.ImhNone
    validator: numeric ? digits : null
    selectByMouse: true
    clip: true
    cursorDelegate: Rectangle { width: 1; color: Theme.text_color; visible: root.cursorVisible }

    RegularExpressionValidator { id: digits; regularExpression: /[0-9]*/ }

    Component.onCompleted: show_value()
    onValueChanged: if (!edited) show_value()
    onTextChanged: if (!showing_value) edited = true
    onAccepted: enter_pressed()
    // The edit ends when the field is left, and at once when an assistive tool sets the text of a
    // field the person is not in; both end it outside the focus.
    onEditingFinished: if (!activeFocus) focus_left()
    onActiveFocusChanged: if (activeFocus && numeric) selectAll()

    Accessible.role: Accessible.EditableText
    Accessible.editable: true
}
