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

    // The selection the menu was opened on: its items act on that, whatever the press, the
    // release or the menu itself did to the field's own selection meanwhile.
    property int menu_selection_start: 0
    property int menu_selection_end: 0
    readonly property bool menu_has_selection: menu_selection_end > menu_selection_start

    function open_menu(x, y) {
        menu_selection_start = selectionStart
        menu_selection_end = selectionEnd
        forceActiveFocus(Qt.MouseFocusReason)
        select(menu_selection_start, menu_selection_end)
        menu.popup(x, y)
    }

    // Puts the menu's selection back in the field and runs one of its commands on it.
    function on_menu_selection(command) {
        forceActiveFocus(Qt.MouseFocusReason)
        select(menu_selection_start, menu_selection_end)
        command()
    }

    // The keyboard asks for the menu with the Menu key or Shift+F10: it opens below the cursor.
    Keys.onPressed: (event) => {
        const asks = event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))
        if (asks)
            open_menu(cursorRectangle.x, cursorRectangle.y + cursorRectangle.height)
        event.accepted = asks
    }

    // The menu opens on the release inside the field, like every other menu here.
    MouseArea {
        objectName: "menu_area"
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        cursorShape: Qt.IBeamCursor
        onClicked: (mouse) => root.open_menu(mouse.x, mouse.y)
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
        MenuItem {
            text: "Cut"
            enabled: root.menu_has_selection && !root.readOnly && root.echoMode === TextInput.Normal
            onTriggered: root.on_menu_selection(root.cut)
        }
        MenuItem {
            text: "Copy"
            enabled: root.menu_has_selection && root.echoMode === TextInput.Normal
            onTriggered: root.on_menu_selection(root.copy)
        }
        MenuItem { text: "Paste"; enabled: root.canPaste; onTriggered: root.on_menu_selection(root.paste) }
        MenuItem {
            text: "Delete"
            enabled: root.menu_has_selection && !root.readOnly
            onTriggered: root.on_menu_selection(() => root.remove(root.selectionStart, root.selectionEnd))
        }
        MenuSeparator {}
        MenuItem { text: "Select All"; enabled: root.text.length > 0; onTriggered: root.on_menu_selection(root.selectAll) }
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
