import QtQuick
import "NodeCardMath.js" as NodeCardMath

// The full body of a node card: the framed panel, the category band with the title, the comment
// line, one argument row per argument or table entry and the "+ arg" / "+ entry" button. Edits
// leave as signals; the card adds its node id.
Item {
    id: editor

    property string title: ""
    property string comment: ""
    readonly property real comment_height: comment !== "" ? 16 : 0
    property int node_kind: 0
    property bool selected: false
    property bool editable: false
    property bool can_add_argument: false
    property var arguments: null
    property real card_width: 0
    // The graph view's zoom in the quarter steps its buttons' pictures are drawn for.
    property real zoom: 1
    property real card_height: 0
    property bool header_pin_left: false
    property bool header_pin_right: false
    readonly property real title_right_inset: header_pin_right ? 26 : 12
    readonly property int row_count: rows.count

    signal add_argument()
    signal remove_argument(int index)
    signal argument_choice_clicked(int index)
    signal argument_value_edited(int index, string text)
    signal argument_mode_toggled(int index)
    signal argument_name_edited(int index, string text)

    width: card_width
    height: card_height

    // Measured once for all rows.
    TextMetrics {
        id: ellipsis
        font.family: "DejaVu Sans Mono"
        font.pixelSize: 11
        text: "\u2026"
    }

    Rectangle {
        id: frame
        anchors.fill: parent
        color: "#242424"
        radius: 6
        border.width: editor.selected ? 2 : 1
        border.color: editor.selected ? "#f5a623" : "#454545"
        clip: true

        // The band sits inside the border, rounded like the panel, since a clip is square.
        Rectangle {
            objectName: "band"
            x: frame.border.width
            y: frame.border.width
            width: editor.card_width - 2 * frame.border.width
            height: 26 - frame.border.width
            radius: 5
            color: NodeCardMath.band_colour(editor.node_kind)
        }
        Text {
            objectName: "title"
            readonly property real left_inset: editor.header_pin_left ? 26 : 12
            x: left_inset
            width: Math.max(0, editor.card_width - left_inset - editor.title_right_inset)
            height: 26
            text: editor.title
            textFormat: Text.PlainText
            color: "#ffffff"
            font.pixelSize: 12
            font.bold: true
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            renderType: Text.QtRendering
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Loader {
            active: editor.comment !== ""
            x: 12
            y: 28
            width: Math.max(0, editor.card_width - 24)
            height: editor.comment_height
            sourceComponent: Text {
                objectName: "comment"
                text: editor.comment
                textFormat: Text.PlainText
                color: "#8fa37a"
                font.pixelSize: 10
                font.italic: true
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
                renderType: Text.QtRendering
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        Repeater {
            id: rows
            model: editor.arguments
            delegate: NodeArgumentEditor {
                x: 26
                y: NodeCardMath.row_y(editor.comment_height, index)
                width: Math.max(0, editor.card_width - 52)
                editable: editor.editable
                zoom: editor.zoom
                ellipsis_width: Math.ceil(ellipsis.advanceWidth)
                onName_edited: (i, text) => editor.argument_name_edited(i, text)
                onValue_edited: (i, text) => editor.argument_value_edited(i, text)
                onMode_toggled: (i) => editor.argument_mode_toggled(i)
                onChoice_clicked: (i) => editor.argument_choice_clicked(i)
                onRemove_clicked: (i) => editor.remove_argument(i)
            }
        }

        Loader {
            active: editor.editable && editor.can_add_argument
            x: 26
            y: NodeCardMath.row_y(editor.comment_height, rows.count)
            width: Math.max(0, editor.card_width - 52)
            height: 20
            sourceComponent: MouseArea {
                objectName: "add_button"
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: editor.add_argument()
                Text {
                    y: (20 - height) / 2
                    width: Math.ceil(implicitWidth)
                    height: Math.ceil(implicitHeight)
                    text: editor.title === "Table" ? "+ entry" : "+ arg"
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    verticalAlignment: Text.AlignVCenter
                    color: parent.containsMouse ? "#f5a623" : "#8a8a8a"
                    renderType: Text.QtRendering
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }
    }
}
