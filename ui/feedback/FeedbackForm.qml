import QtQuick
import Nembra.Ui

// The feedback form: heading, a message area (Return breaks the line), "Email" and Submit. A
// submission the program would drop stays in the form with the reason shown; an accepted one
// leaves through `submit`, the inputs empty and Submit flashes green.
Item {
    id: root

    property bool just_sent: false
    // Why the last Submit sent nothing; empty once the form is sent or edited.
    property string problem: ""

    signal submit(string message, string email)

    // The program's own rule: a message that is not blank, an email that is blank or has an "@".
    function why_not(message, email) {
        if (message.trim() === "")
            return "Write a message first."
        if (email.trim() !== "" && email.indexOf("@") < 0)
            return "The email needs an @."
        return ""
    }

    function submit_form() {
        const message = message_input.text
        const email = email_input.text
        problem = why_not(message, email)
        if (problem !== "")
            return
        submit(message, email)
        message_input.text = ""
        email_input.text = ""
        just_sent = true
    }

    readonly property real space: Math.max(0, height - 60)
    readonly property real title_height: Math.ceil(title_text.implicitHeight)
    readonly property real label_height: Math.ceil(email_label.implicitHeight)
    readonly property real email_box_height: space * 0.1
    readonly property real shared_height: Math.max(0, space - title_height - label_height - email_box_height) / 2

    implicitHeight: title_height + label_height + 60

    Timer {
        id: sent_flash_timer
        interval: 600
        running: root.just_sent
        onTriggered: root.just_sent = false
    }

    Rectangle {
        anchors.fill: parent
        color: "#f2141414"
    }

    Text {
        id: title_text
        x: 10
        y: 10
        width: root.width - 20
        text: "Feedback"
        color: "#ffffff"
        font.pixelSize: 20
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Rectangle {
        id: message_box
        x: 10
        y: 10 + root.title_height + 10
        width: root.width - 20
        height: root.shared_height
        color: "#282828"

        Flickable {
            id: message_view
            objectName: "message_view"
            x: parent.width * 0.01
            y: parent.height * 0.05
            width: parent.width * 0.98
            height: parent.height * 0.9
            clip: true
            contentWidth: width
            contentHeight: message_input.contentHeight
            boundsBehavior: Flickable.StopAtBounds
            // The wheel and the bar scroll; a drag selects text.
            interactive: false

            TextEdit {
                id: message_input
                objectName: "message_input"
                width: message_view.width
                height: Math.max(message_view.height, contentHeight)
                font.pixelSize: 15
                color: Theme.text_color
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                selectByMouse: true
                selectionColor: Theme.selection_background
                selectedTextColor: Theme.selection_foreground
                onTextChanged: root.problem = ""
                // The line being typed stays in view.
                onCursorRectangleChanged: {
                    const r = cursorRectangle
                    if (r.y < message_view.contentY)
                        message_view.contentY = r.y
                    else if (r.y + r.height > message_view.contentY + message_view.height)
                        message_view.contentY = r.y + r.height - message_view.height
                }
                Accessible.role: Accessible.EditableText
                Accessible.name: "Message"
            }
        }
        // A line of the message is a line of its text.
        FontMetrics {
            id: message_metrics
            font: message_input.font
        }
        ScrollBar {
            objectName: "message_bar"
            x: message_view.x + message_view.width - width
            y: message_view.y
            width: 14
            height: message_view.height
            view: message_view
            line: message_metrics.lineSpacing
            shown_at_rest: true
        }
    }

    Text {
        id: email_label
        x: 10
        y: message_box.y + message_box.height + 10
        text: "Email"
        color: Theme.text_color
        font.pixelSize: 14
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Text {
        objectName: "problem_text"
        x: email_label.x + email_label.width + 10
        y: email_label.y
        width: root.width - 10 - x
        height: root.label_height
        horizontalAlignment: Text.AlignRight
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideLeft
        text: root.problem
        color: "#ff7b7b"
        font.pixelSize: 13
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Rectangle {
        id: email_box
        x: 10
        y: email_label.y + root.label_height + 10
        width: root.width - 20
        height: root.email_box_height
        color: "#282828"
        clip: true

        TextInput {
            id: email_input
            objectName: "email_input"
            x: parent.width * 0.01
            width: parent.width * 0.98
            height: parent.height
            font.pixelSize: 15
            color: Theme.text_color
            verticalAlignment: TextInput.AlignVCenter
            selectByMouse: true
            selectionColor: Theme.selection_background
            selectedTextColor: Theme.selection_foreground
            onTextChanged: root.problem = ""
            Accessible.role: Accessible.EditableText
            Accessible.name: "Email"
        }
    }

    FlatButton {
        id: submit_button
        objectName: "submit_button"
        x: 10
        y: email_box.y + email_box.height + 10
        width: root.width - 20
        height: root.shared_height
        text: "Submit"
        background: "#464646"
        onClicked: root.submit_form()

        states: State {
            name: "sent"
            when: root.just_sent
            PropertyChanges { target: submit_button; background: "#00ff64" }
        }
        transitions: Transition {
            from: "sent"
            to: ""
            ColorAnimation {
                property: "background"
                duration: 600
                easing.type: Easing.Bezier
                easing.bezierCurve: [0, 0, 0.58, 1, 1, 1]
            }
        }
    }
}
