import QtQuick

// One line of text in an argument row: the name, the link label or the value, never edited here.
Text {
    font.pixelSize: 11
    verticalAlignment: Text.AlignVCenter
    textFormat: Text.PlainText
    renderType: Text.QtRendering
    clip: elide === Text.ElideNone
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
