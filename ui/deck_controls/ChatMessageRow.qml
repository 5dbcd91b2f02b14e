import QtQuick
import Nembra.Ui

// One chat message: "[time] " in grey, "sender: " in bold in the sender's colour, then the message,
// which takes the rest of the line and wraps inside it. Everything here arrives from the network,
// so it is shown as plain text; the message can be selected and copied, not edited. A sender
// colour that is not a colour text shows the message grey.
Item {
    id: root

    property string message: ""
    property string sender: ""
    property string time_text: ""
    property string sender_color: ""

    readonly property color shown_sender_color:
        /^#([0-9a-fA-F]{3}|[0-9a-fA-F]{6}|[0-9a-fA-F]{8})$/.test(sender_color) ? sender_color : "#c8c8c8"

    implicitWidth: Math.ceil(time_label.implicitWidth) + Math.ceil(sender_label.implicitWidth)
                   + Math.ceil(message_metrics.advanceWidth)
    implicitHeight: Math.max(24, Math.ceil(time_label.implicitHeight), Math.ceil(sender_label.implicitHeight),
                             Math.ceil(message_text.contentHeight))

    TextMetrics { id: message_metrics; font: message_text.font; text: root.message }

    Text {
        id: time_label
        objectName: "time_text"
        width: Math.ceil(implicitWidth)
        height: root.height
        text: "[" + root.time_text + "] "
        textFormat: Text.PlainText
        font.pixelSize: 16
        color: "#828282"
        verticalAlignment: Text.AlignTop
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Text {
        id: sender_label
        objectName: "sender_text"
        x: time_label.width
        width: Math.ceil(implicitWidth)
        height: root.height
        text: root.sender + ": "
        textFormat: Text.PlainText
        font.pixelSize: 16
        font.weight: Font.Bold
        color: root.shown_sender_color
        verticalAlignment: Text.AlignTop
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    TextEdit {
        id: message_text
        objectName: "message_text"
        x: sender_label.x + sender_label.width
        width: Math.max(0, root.width - x)
        height: root.height
        text: root.message
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        font.pixelSize: 16
        color: "#c8c8c8"
        selectionColor: "#466496"
        selectedTextColor: Theme.selection_foreground
        verticalAlignment: TextEdit.AlignTop
        cursorDelegate: Item {}
        Accessible.role: Accessible.EditableText
        Accessible.readOnly: true
    }
}
