import QtQuick
import QtQuick.Controls.Basic

// The confirmation a destructive "Clear" asks first: only a click on "Yes" (pressed and released
// on it) raises `confirmed`. A release inside, a press outside and Escape close it; the window
// stays undimmed. Modeless, a press outside also reaches what it hits (a second "Clear" opens a
// fresh one); a modal host (`modal: true`) has that press consumed. It goes when it closes. Hosts
// keep the last one they opened and close it before opening another (WidgetMath.reopen).
Popup {
    id: root

    signal confirmed()

    width: 200
    height: 100
    padding: 0
    modal: false
    dim: false
    margins: 0
    // Takes the focus so that Escape reaches it.
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onClosed: destroy()

    // A soft black edge around the panel, fading out over 20 px.
    background: Item {
        SoftShadow {}
    }

    Rectangle {
        id: panel
        objectName: "panel"
        anchors.fill: parent
        color: "#1e1e1e"
        border.width: 2
        border.color: "#646464"

        Item {
            id: content_column
            x: 20
            width: 160
            height: parent.height

            readonly property real message_height: Math.ceil(message.implicitHeight)
            readonly property real row_height: yes_button.implicitHeight
            // Space-evenly below the 5 px top padding.
            readonly property real gap: Math.max(0, (height - 5 - message_height - row_height) / 3)

            Text {
                id: message
                objectName: "message"
                y: 5 + content_column.gap
                width: parent.width
                height: content_column.message_height
                text: "You sure boo?"
                textFormat: Text.PlainText
                font.pixelSize: 16
                color: Theme.text_color
                horizontalAlignment: Text.AlignHCenter
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            AppButton {
                id: yes_button
                objectName: "yes_button"
                y: message.y + message.height + content_column.gap
                width: 0.4 * content_column.width
                height: content_column.row_height
                text: "Yes"
                background: "#c80000"
                onClicked: root.confirmed()
            }

            AppButton {
                objectName: "no_button"
                x: content_column.width - width
                y: yes_button.y
                width: 0.4 * content_column.width
                height: content_column.row_height
                text: "No"
                background: "#b48200"
            }
        }

        // Any release on the panel closes it, whatever took the press: a press on "Yes" let go
        // over "No" or the frame closes it without confirming. The watch lies over the buttons so
        // it sees their presses too, but only watches; the buttons see the release first, so a
        // click on "Yes" confirms before the popup goes. A release outside after a press inside
        // leaves it open; the next press outside closes it.
        Item {
            anchors.fill: parent
            PointHandler {
                acceptedButtons: Qt.AllButtons
                onActiveChanged: {
                    if (!active && panel.contains(point.position))
                        Qt.callLater(root.close) // qmllint disable
                }
            }
        }
    }
}
