import QtQuick
import "DeckPanelMath.js" as DeckPanelMath

// The header's 2 px red border; its opacity follows the deck's highlight level (0 invisible, 1 solid).
Rectangle {
    property real highlight_level: 0

    color: "transparent"
    border.width: 2
    border.color: Qt.rgba(1, 64 / 255, 64 / 255, DeckPanelMath.border_alpha(highlight_level) / 255)
}
