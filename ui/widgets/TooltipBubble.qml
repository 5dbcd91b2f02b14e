import QtQuick

// The framed text panel inside every tooltip popup; sizes itself to its text.
Rectangle {
    id: root

    property string text: ""
    // Text from outside (titles, artists) is shown as typed; only the program's own texts are markdown.
    property bool plain_text: false
    // Wider texts wrap at this width; 0 keeps them on one line.
    property real max_width: 0
    readonly property int text_format: plain_text ? Text.PlainText : Text.MarkdownText

    color: Theme.popup_background
    border.width: 1
    border.color: Theme.popup_border
    radius: 4

    readonly property real one_line_width: Math.ceil(unwrapped.implicitWidth) + 18
    implicitWidth: max_width > 0 ? Math.min(one_line_width, max_width) : one_line_width
    implicitHeight: Math.ceil(body.implicitHeight) + 12

    // Measures the text's unwrapped width.
    Text {
        id: unwrapped
        visible: false
        text: root.text
        textFormat: root.text_format
    }

    Text {
        id: body
        objectName: "body"
        x: 9
        y: 6
        width: Math.max(0, root.width - 18)
        text: root.text
        textFormat: root.text_format
        wrapMode: Text.WordWrap
        color: Theme.text_color
        linkColor: "#0000ff"
    }
}
