import QtQuick

// One cue of a deck's compact cue table.
DeckCueColumns {
    id: root

    property string label: "Cue"
    property string timecode: "00:00:00:00"
    property string beat: "1.0"
    property color background: "#323232"

    color: background
    height: 30
    first: label
    second: timecode
    third: beat
    elide_first: true

    Rectangle { objectName: "bottom_line"; y: root.height - 1; width: root.width; height: 1; color: "#646464" }
}
