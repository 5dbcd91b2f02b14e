import QtQuick
import Nembra.Ui
import "DeckPanelMath.js" as DeckPanelMath

// The deck's tempo with two decimals and " BPM", or "--.-- BPM" without one.
Text {
    property real bpm: 0
    // One ASCII character other than "." replaces the decimal point.
    property string decimal_point: Qt.locale().decimalPoint

    text: DeckPanelMath.tempo_text(bpm, decimal_point)
    textFormat: Text.PlainText
    color: Theme.text_color
    horizontalAlignment: Text.AlignRight
    verticalAlignment: Text.AlignVCenter
    Accessible.name: text
}
