import QtQuick
import Nembra.Ui

// Column titles of the cue table, at the same fractions as CueRowView's cells; `indent` is the rows'
// selection-marker width, so every title stands over its column.
Rectangle {
    id: root

    property real indent: 0
    property bool show_tracks: false
    readonly property real content_width: width - indent

    height: 40
    color: "#141414"

    component Title: Item {
        property alias text: title_text.text
        property bool left_aligned: false
        height: 40
        clip: true
        Text {
            id: title_text
            x: parent.left_aligned ? 5 : 0
            y: 5
            width: parent.width
            height: 30
            textFormat: Text.PlainText
            font.pixelSize: 16
            color: Theme.text_color
            horizontalAlignment: parent.left_aligned ? Text.AlignLeft : Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    Title {
        objectName: "label_title"
        x: root.indent + 0.05 * root.content_width
        width: 0.3 * root.content_width
        text: root.show_tracks ? "Track · Label" : "Label"
        left_aligned: true
    }
    Rectangle { objectName: "separator1"; x: root.indent + 0.35 * root.content_width; width: 2; height: 40; color: "#646464" }
    Title {
        objectName: "timecode_title"
        x: root.indent + 0.35 * root.content_width
        width: 0.25 * root.content_width
        text: "Timecode"
    }
    Rectangle { objectName: "separator2"; x: root.indent + 0.6 * root.content_width; width: 2; height: 40; color: "#646464" }
    Title {
        objectName: "beat_title"
        x: root.indent + 0.6 * root.content_width
        width: 0.18 * root.content_width
        text: "Beat"
    }
    Rectangle { objectName: "separator3"; x: root.indent + 0.78 * root.content_width; width: 2; height: 40; color: "#646464" }
    Title {
        objectName: "beat_sync_title"
        x: root.indent + 0.78 * root.content_width
        width: 0.12 * root.content_width
        text: "Beat\nSync"
    }
    Rectangle { objectName: "separator4"; x: root.indent + 0.9 * root.content_width; width: 2; height: 40; color: "#646464" }
    Title {
        objectName: "script_title"
        x: root.indent + 0.9 * root.content_width
        width: 0.1 * root.content_width
        text: "Script"
    }
    Rectangle { objectName: "bottom_line"; y: 39; width: root.width; height: 1; color: "#646464" }
}
