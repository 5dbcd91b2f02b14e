import QtQuick
import QtQuick.Window
import Nembra.Ui

// Transport commands to a deck's sender: choose the deck, then press a pad.
Window {
    id: window

    property var bridge: null
    property int selected_deck: 1

    signal pad_action(string action, int deck, int number)

    title: "Control Pad"
    width: 600
    height: 300
    color: "#1c1c1c"
    visible: false

    Column {
        anchors.centerIn: parent
        spacing: 12
        Row {
            spacing: 6
            Repeater {
                model: 6
                delegate: Rectangle {
                    required property int index
                    width: 40
                    height: 28
                    radius: 3
                    color: window.selected_deck === index + 1 ? "#52b560" : "#3a3a3a"
                    Text {
                        anchors.centerIn: parent
                        text: "Deck " + (parent.index + 1)
                        color: "#ffffff"
                        font.pixelSize: 10
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: window.selected_deck = parent.index + 1
                    }
                }
            }
        }
        Row {
            spacing: 6
            Repeater {
                model: 8
                delegate: Rectangle {
                    required property int index
                    width: 44
                    height: 44
                    radius: 4
                    color: "#2f5f8f"
                    Text {
                        anchors.centerIn: parent
                        text: parent.index + 1
                        color: "#ffffff"
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: window.pad_action("hotcue", window.selected_deck, parent.index + 1)
                    }
                }
            }
        }
    }
}
