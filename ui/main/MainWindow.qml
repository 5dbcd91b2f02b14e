import QtQuick

// Stand-in for the main window until its full layout lands: the title, the background, the project
// name and the live-deck and on-air state that the event bus updates.
Window {
    id: root

    property string projectName: ""
    property int liveDeck: 0
    property bool onAir: false

    title: "Nembra Viewer Pro"
    color: "#141414"
    width: 1200
    height: 900
    visible: false

    Column {
        anchors.centerIn: parent
        spacing: 12

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.projectName
            textFormat: Text.PlainText
            color: "#ffffff"
            font.pixelSize: 28
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.liveDeck > 0 ? "Live deck " + root.liveDeck : "No live deck"
            textFormat: Text.PlainText
            color: "#969696"
            font.pixelSize: 18
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.onAir ? "ON AIR" : "OFF AIR"
            textFormat: Text.PlainText
            color: root.onAir ? "#e53935" : "#969696"
            font.pixelSize: 18
        }
    }
}
