import QtQuick
import QtQuick.Window

// Feedback to the makers, and the remote-support client; the form comes later.
Window {
    id: window

    property var bridge: null

    signal close_window()
    signal submit_feedback(string message, string email)
    signal launch_support_client()

    title: "Feedback"
    width: 400
    height: 350
    color: "#1c1c1c"
    visible: false

    Text {
        anchors.centerIn: parent
        text: window.title
        color: "#808080"
        font.pixelSize: 18
    }
}
