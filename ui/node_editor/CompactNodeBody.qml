import QtQuick
import "NodeCardMath.js" as NodeCardMath

// The low purple body of an operator card: its symbol in bold at the right end, its value lines
// in a column to the left, each level with its input pin.
Rectangle {
    id: body

    property string title: ""
    property real body_width: 0
    property real body_height: 0
    property bool editable: false
    property bool selected: false
    property var lines: null
    readonly property real title_width: NodeCardMath.compact_title_width(title)
    readonly property real line_width: body_width - 32 - title_width
    // The body width that shows every line's link whole: the card's size counts values only, and
    // a link is the name of what feeds the line, which "◀ va…" no longer tells.
    readonly property real least_width: {
        let widest = 0
        for (let i = 0; i < line_repeater.count; ++i) {
            const l = line_repeater.itemAt(i) as NodeValueLine
            if (l)
                widest = Math.max(widest, l.link_width)
        }
        return widest > 0 ? 32 + title_width + widest : 0
    }
    signal line_edited(int line, string text)

    width: body_width
    height: body_height
    color: "#2e2229"
    radius: 6
    border.width: selected ? 2 : 1
    border.color: selected ? "#f5a623" : "#9b4f73"

    Text {
        objectName: "compact_title"
        x: body.body_width - 16 - body.title_width
        width: body.title_width
        height: body.body_height
        text: body.title
        textFormat: Text.PlainText
        font.pixelSize: NodeCardMath.compact_title_size(body.title)
        font.bold: true
        color: "#f1d7e4"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        renderType: Text.QtRendering
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Repeater {
        id: line_repeater
        model: body.lines
        delegate: NodeValueLine {
            width: body.line_width
            editable: body.editable
            onEdited: (i, text) => body.line_edited(i, text)
        }
    }
}
