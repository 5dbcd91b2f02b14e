import QtQuick
import Nembra.Ui

// The Chat window's content: the conversation (newest in view, the wheel scrolls it, a right
// click offers "Always on Top"), "To", "Name" with the colour swatch, the message input and
// "Send". It keeps nothing of its own: sends, names and colours leave as signals.
Item {
    id: root

    property bool always_on_top: false
    // A model with the roles message, sender, time and color, oldest first.
    property var messages: null
    property int selected_color_index: -1
    property var chat_colors: []
    property var recipients: []
    property string username: ""

    signal color_selected(int index)
    signal send_message(string recipient, string sender, string text)
    signal username_changed(string name)

    readonly property int color_count: chat_colors ? chat_colors.length : 0
    readonly property color swatch_color: selected_color_index >= 0 && selected_color_index < color_count
                                          ? chat_colors[selected_color_index] : "#3c3c3c"

    // Enter in the input and "Send" alike: what is typed goes as it is, and the input empties.
    function send() {
        const i = recipient_choice.current_index
        const recipient = recipients && i >= 0 && i < recipients.length ? String(recipients[i]) : ""
        const text = message_input.text
        send_message(recipient, username, text)
        message_input.text = ""
    }

    function commit_name() {
        username = name_field.text
        username_changed(name_field.text)
    }

    // The newest row at the bottom, or the top while everything fits; once the list has laid out
    // what changed (a burst of rows moves it once).
    function show_newest() {
        if (list.contentHeight > list.height)
            list.positionViewAtEnd()
        else
            list.contentY = list.originY
    }

    implicitWidth: 560
    implicitHeight: 430

    Rectangle {
        anchors.fill: parent
        color: "#1e1e1e"
    }

    Item {
        id: message_area
        objectName: "message_area"
        x: 8
        y: 8
        width: root.width - 16
        height: Math.max(0, root.height - 16 - 24 - to_row.height - 72)

        ListView {
            id: list
            objectName: "message_list"
            anchors.fill: parent
            clip: true
            interactive: false
            spacing: 2
            cacheBuffer: 400
            keyNavigationEnabled: false
            currentIndex: -1
            model: root.messages
            onCountChanged: newest_timer.start()
            onWidthChanged: newest_timer.start()
            onHeightChanged: newest_timer.start()

            Timer {
                id: newest_timer
                interval: 0
                onTriggered: root.show_newest()
            }

            delegate: ChatMessageRow {
                required property var model
                x: 4
                width: list.width - 8
                height: implicitHeight
                message: model.message
                sender: model.sender
                time_text: model.time
                sender_color: String(model.color)
            }
        }

        // Right clicks; left presses reach the rows, whose texts can be selected.
        MouseArea {
            objectName: "menu_area"
            anchors.fill: parent
            acceptedButtons: Qt.RightButton
            onClicked: (mouse) => menu.open_at(message_area, mouse.x, mouse.y)
        }

        ScrollBar {
            id: scroll_bar
            width: list.width
            height: list.height
            view: list
            line: 16
        }

        AlwaysOnTopMenu {
            id: menu
            checked: root.always_on_top
            onToggled: (state) => root.always_on_top = state
        }
    }

    Item {
        id: to_row
        x: 8
        y: message_area.y + message_area.height + 8
        width: root.width - 16
        height: Math.max(Math.ceil(to_label.implicitHeight), recipient_choice.implicitHeight)

        Text {
            id: to_label
            width: Math.ceil(implicitWidth)
            height: parent.height
            text: "To"
            color: "#a0a0a0"
            font.pixelSize: 12
            verticalAlignment: Text.AlignVCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Dropdown {
            id: recipient_choice
            objectName: "recipient_choice"
            x: to_label.width + 8
            width: Math.max(200, implicitWidth)
            height: parent.height
            model: root.recipients || []
            current_index: 0
        }
    }

    Rectangle {
        id: name_row
        x: 8
        y: to_row.y + to_row.height + 8
        width: root.width - 16
        height: 36
        color: "#282828"

        Text {
            x: 6
            y: 3
            width: 50
            height: 30
            text: "Name"
            color: "#a0a0a0"
            font.pixelSize: 12
            verticalAlignment: Text.AlignVCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        LineField {
            id: name_field
            objectName: "name_field"
            x: 64
            y: 3
            width: Math.max(160, name_row.width - 12 - 50 - 26 - 16)
            height: 30
            text: root.username
            placeholderText: "anonymous"
            onAccepted: root.commit_name()
            onActiveFocusChanged: if (!activeFocus) root.commit_name()
        }
        Item {
            x: name_row.width - 6 - 26
            y: 3
            width: 26
            height: 30

            Rectangle {
                id: swatch
                objectName: "swatch"
                y: 2
                width: 26
                height: 26
                color: root.swatch_color
                border.width: 1
                border.color: swatch_area.containsMouse ? "#ffffff" : "#6e6e6e"

                Text {
                    objectName: "swatch_mark"
                    anchors.centerIn: parent
                    text: "A"
                    color: "#c8c8c8"
                    font.pixelSize: 12
                    visible: root.selected_color_index < 0
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                MouseArea {
                    id: swatch_area
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: color_slot.open(color_popup_component)
                }
                PopupSlot { id: color_slot; objectName: "color_slot" }
            }
        }
    }

    Item {
        id: input_row
        x: 8
        y: name_row.y + 36 + 8
        width: root.width - 16
        height: 36

        Rectangle {
            width: Math.max(0, input_row.width - 98)
            height: 36
            color: "#323232"
            clip: true

            TextInput {
                id: message_input
                objectName: "message_input"
                x: 8
                width: Math.max(0, parent.width - 16)
                height: 36
                font.pixelSize: 16
                color: "#dcdcdc"
                verticalAlignment: TextInput.AlignVCenter
                selectByMouse: true
                selectionColor: Theme.selection_background
                selectedTextColor: Theme.selection_foreground
                Keys.onReturnPressed: root.send()
                Keys.onEnterPressed: root.send()
                Accessible.role: Accessible.EditableText
                Accessible.name: "Message"
            }
        }
        AppButton {
            objectName: "send_button"
            x: input_row.width - 90
            width: 90
            height: 36
            text: "Send"
            background: "#963232"
            onClicked: root.send()
        }
    }

    Component {
        id: color_popup_component
        ChatColorPopup {
            colors: root.chat_colors
            selected_index: root.selected_color_index
            onChosen: (index) => {
                root.selected_color_index = index
                root.color_selected(index)
            }
        }
    }
}
