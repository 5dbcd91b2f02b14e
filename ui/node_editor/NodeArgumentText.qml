import QtQuick

// One line of text in an argument row: the name, the link label or the value, never edited here.
Text {
    // Read by rows that measure the text before it is laid out.
    readonly property int pixel_size: 11
    font.pixelSize: pixel_size
    verticalAlignment: Text.AlignVCenter
    textFormat: Text.PlainText
    renderType: Text.QtRendering
    clip: elide === Text.ElideNone
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
