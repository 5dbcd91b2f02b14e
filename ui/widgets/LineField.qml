import QtQuick
import QtQuick.Controls.Basic

// The windows' single-line text field: a clear button at the right end while it has the focus and
// text, and a right-click menu of clipboard and selection commands.
TextField {
    id: root

    // Narrow number fields turn the clear button off so their digits stay readable.
    property bool clearable: true
    readonly property bool clear_shown: clearable && activeFocus && text.length > 0 && enabled && !readOnly
                                        && echoMode === TextInput.Normal
    // A masked field may offer an eye control that shows its text while `revealed`.
    property bool revealable: false
    property bool revealed: false
    // Marks text the owner can't use; the field keeps it as typed.
    property bool faulty: false
    // An owner whose field shows a value of its own sets `value_text` in place of binding `text`:
    // the field follows it, and each change of the text away from it (typed, pasted, undone,
    // cleared or set by an assistive tool) raises `text_entered` once.
    property var value_text: undefined

    signal text_entered(string text)

    // A Binding, not a plain one: an assistive set-text assigns `text`, and the field must still
    // follow the value afterwards.
    Binding on text {
        when: root.value_text !== undefined
        value: root.value_text === undefined ? "" : String(root.value_text)
    }
    onTextChanged: {
        if (value_text !== undefined && text !== String(value_text))
            text_entered(text)
    }

    color: Theme.text_color
    selectionColor: "#0a64ff"
    selectedTextColor: "#ffffff"
    placeholderTextColor: "#969696"
    verticalAlignment: TextInput.AlignVCenter
    leftPadding: 6
    rightPadding: (clear_shown ? clear_button.width + 4 : 6) + (revealable ? reveal_button.width + 4 : 0)
    echoMode: revealable && !revealed ? TextInput.Password : TextInput.Normal
    topPadding: 0
    bottomPadding: 0
    selectByMouse: true

    background: Rectangle {
        color: "#1e1e1e"
        border.width: 1
        border.color: root.faulty ? "#c80000" : root.activeFocus ? "#0a64ff" : "#464646"
        radius: 3
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        cursorShape: Qt.IBeamCursor
        onPressed: (mouse) => {
            root.forceActiveFocus()
            menu.popup(mouse.x, mouse.y)
        }
    }

    Item {
        id: clear_button
        objectName: "clear_button"
        visible: root.clear_shown
        width: Math.min(root.height, 22)
        height: width
        anchors.right: parent.right
        anchors.rightMargin: 3
        anchors.verticalCenter: parent.verticalCenter
        Text {
            anchors.centerIn: parent
            text: "\u00d7"
            color: clear_area.containsMouse ? "#ffffff" : "#969696"
            font.pixelSize: Math.max(8, parent.height * 0.8)
        }
        MouseArea {
            id: clear_area
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.ArrowCursor
            onClicked: {
                root.clear()
                root.textEdited()
            }
        }
    }

    Menu {
        id: menu
        objectName: "field_menu"
        // The field keeps the keyboard focus while its menu is open: the edit goes on after a paste.
        focus: false
        MenuItem { text: "Undo"; enabled: root.canUndo; onTriggered: root.undo() }
        MenuItem { text: "Redo"; enabled: root.canRedo; onTriggered: root.redo() }
        MenuSeparator {}
        MenuItem { text: "Cut"; enabled: root.selectedText.length > 0 && !root.readOnly; onTriggered: root.cut() }
        MenuItem { text: "Copy"; enabled: root.selectedText.length > 0; onTriggered: root.copy() }
        MenuItem { text: "Paste"; enabled: root.canPaste; onTriggered: root.paste() }
        MenuItem {
            text: "Delete"
            enabled: root.selectedText.length > 0 && !root.readOnly
            onTriggered: root.remove(root.selectionStart, root.selectionEnd)
        }
        MenuSeparator {}
        MenuItem { text: "Select All"; enabled: root.text.length > 0; onTriggered: root.selectAll() }
    }

    Item {
        id: reveal_button
        objectName: "reveal_button"
        visible: root.revealable
        width: Math.ceil(reveal_label.implicitWidth) + 8
        height: root.height
        anchors.right: parent.right
        anchors.rightMargin: root.clear_shown ? clear_button.width + 6 : 3
        Accessible.role: Accessible.Button
        Accessible.name: root.revealed ? "Hide" : "Show"
        Accessible.onPressAction: root.revealed = !root.revealed
        Text {
            id: reveal_label
            anchors.centerIn: parent
            text: root.revealed ? "Hide" : "Show"
            textFormat: Text.PlainText
            color: reveal_area.containsMouse ? "#ffffff" : "#969696"
            font.pixelSize: 11
        }
        MouseArea {
            id: reveal_area
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.ArrowCursor
            onClicked: root.revealed = !root.revealed
        }
    }
}
