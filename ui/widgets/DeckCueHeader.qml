import QtQuick

// Header of a deck's compact cue table.
DeckCueColumns {
    color: "#141414"
    height: 30
    first: "Label"
    second: "Timecode"
    third: "Beat"
    fit_text: true
}
