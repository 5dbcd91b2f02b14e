import QtQuick
import QtQuick.Window
import Nembra.Ui

// The LAN chat. The program sets messages (a row model), chat_colors, username and
// selected_color_index, lists the recipients on the bridge, and handles the two signals and the
// bridge's send_chat. "Always on Top" keeps the window above others for this run only.
Window {
    id: window

    property var bridge: null
    property alias messages: panel.messages
    property alias chat_colors: panel.chat_colors
    readonly property var recipients: bridge ? bridge.chat_recipients : []
    property alias username: panel.username
    property alias selected_color_index: panel.selected_color_index
    // Kept above other windows while set; the window's flag follows it (flags has no change signal).
    property bool always_on_top: false

    signal chat_color_selected(int index)
    signal chat_username_changed(string name)

    title: "Chat"
    width: 600
    height: 500
    minimumWidth: 600
    minimumHeight: 500
    color: Theme.window_background
    flags: Qt.Window
    visible: false

    onAlways_on_topChanged: flags = always_on_top ? flags | Qt.WindowStaysOnTopHint : flags & ~Qt.WindowStaysOnTopHint

    // The menu's check shows the window's flag; the menu sets it.
    Binding { target: panel; property: "always_on_top"; value: window.always_on_top }

    ChatPanel {
        id: panel
        objectName: "chat_panel"
        x: 8
        y: 8
        width: window.width - 16
        height: window.height - 16
        recipients: window.recipients
        onAlways_on_topChanged: window.always_on_top = always_on_top
        onSend_message: (recipient, sender, text) => {
            if (window.bridge)
                window.bridge.send_chat(recipient, sender, text)
        }
        onColor_selected: (index) => window.chat_color_selected(index)
        onUsername_changed: (name) => window.chat_username_changed(name)
    }
}
