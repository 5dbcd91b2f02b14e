import QtQuick
import QtQuick.Window
import Nembra.Ui

// Feedback to the makers and the remote-support client. The program handles the three signals;
// an accepted submission closes the window 2 s later (the first Submit times it).
Window {
    id: window

    property var bridge: null
    property bool close_pending: false

    signal close_window()
    signal submit_feedback(string message, string email)
    signal launch_support_client()

    title: "Feedback"
    width: 400
    height: 350
    minimumWidth: 400
    maximumWidth: 400
    minimumHeight: 350
    maximumHeight: 350
    color: Theme.window_background
    visible: false

    Timer {
        id: auto_close_timer
        interval: 2000
        running: window.close_pending
        onTriggered: {
            window.close_pending = false
            window.close_window()
        }
    }

    FeedbackForm {
        id: form
        objectName: "feedback_form"
        x: 8
        y: 8
        width: window.width - 16
        height: Math.max(290, window.height - 16 - 10 - 32)
        onSubmit: (message, email) => {
            window.submit_feedback(message, email)
            window.close_pending = true
        }
    }

    FlatButton {
        objectName: "support_button"
        x: 8
        y: form.y + form.height + 10
        width: window.width - 16
        height: 32
        text: "Launch Support Client"
        background: "#464696"
        onClicked: window.launch_support_client()
    }
}
