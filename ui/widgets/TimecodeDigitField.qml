import QtQuick

// One two-digit group of a hand-typed timecode. Focus selects the whole text; Enter raises accepted.
Item {
    id: root

    property alias text: input.text

    signal accepted()

    width: 24
    height: 22

    function take_focus() {
        input.forceActiveFocus()
    }

    TextInput {
        id: input
        objectName: "input"
        width: 24
        height: 22
        text: "00"
        font.pixelSize: 16
        color: "#e6e6e6"
        selectionColor: "#466496"
        selectedTextColor: Theme.inverse_text_color
        horizontalAlignment: TextInput.AlignHCenter
        verticalAlignment: TextInput.AlignVCenter
        inputMethodHints: Qt.ImhDigitsOnly
        validator: RegularExpressionValidator { regularExpression: /[0-9]*/ }
        cursorDelegate: Rectangle { width: 1; color: "#e6e6e6"; visible: input.cursorVisible }
        selectByMouse: true
        onActiveFocusChanged: if (activeFocus) selectAll()
        onAccepted: root.accepted()
    }
}
