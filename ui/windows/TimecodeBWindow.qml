import QtQuick
import QtQuick.Window

// The second timecode: one deck's time, chosen here.
Window {
    id: window

    property var bridge: null
    property string timecode_text: "--:--:--:--"
    property int timecode_b_deck: 0
    property int deck_count: 4
    property bool on_air: false

    signal select_timecode_b_deck(int deck)

    title: "Timecode B"
    width: 500
    height: 200
    color: "#1c1c1c"
    visible: false

    Column {
        anchors.centerIn: parent
        spacing: 12
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: window.timecode_text
            color: window.on_air ? "#ff4040" : "#ffffff"
            font.family: "7-Segment"
            font.pixelSize: 48
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 6
            Repeater {
                model: window.deck_count
                delegate: Rectangle {
                    required property int index
                    width: 32
                    height: 24
                    radius: 3
                    color: window.timecode_b_deck === index + 1 ? "#52b560" : "#3a3a3a"
                    Text {
                        anchors.centerIn: parent
                        text: parent.index + 1
                        color: "#ffffff"
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: window.select_timecode_b_deck(parent.index + 1)
                    }
                }
            }
        }
    }
}
