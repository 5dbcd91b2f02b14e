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

    color: Theme.text_color
    selectionColor: "#0a64ff"
    selectedTextColor: "#ffffff"
    placeholderTextColor: "#969696"
    verticalAlignment: TextInput.AlignVCenter
    leftPadding: 6
    rightPadding: clear_shown ? clear_button.width + 4 : 6
    topPadding: 0
    bottomPadding: 0
    selectByMouse: true

    background: Rectangle {
        color: "#1e1e1e"
        border.width: 1
        border.color: root.activeFocus ? "#0a64ff" : "#464646"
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
}
