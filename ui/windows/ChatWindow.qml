import QtQuick
import QtQuick.Window

// The LAN chat: the local user's name and colour; the message view comes later.
Window {
    id: window

    property var bridge: null
    property string user_name: ""
    property var colours: []
    property int selected_colour: -1

    signal chat_username_changed(string name)
    signal chat_color_selected(int index)

    title: "Chat"
    width: 600
    height: 500
    color: "#1c1c1c"
    visible: false

    Column {
        anchors.centerIn: parent
        spacing: 10
        Text {
            text: window.user_name === "" ? "Chat" : window.user_name
            color: window.selected_colour >= 0 && window.selected_colour < window.colours.length
                   ? window.colours[window.selected_colour] : "#d0d0d0"
            font.pixelSize: 18
        }
        Row {
            spacing: 4
            Repeater {
                model: window.colours
                delegate: Rectangle {
                    required property int index
                    required property var modelData
                    width: 20
                    height: 20
                    radius: 10
                    color: modelData
                    border.color: window.selected_colour === index ? "#ffffff" : "transparent"
                    MouseArea {
                        anchors.fill: parent
                        onClicked: {
                            window.selected_colour = parent.index
                            window.chat_color_selected(parent.index)
                        }
                    }
                }
            }
        }
    }
}
