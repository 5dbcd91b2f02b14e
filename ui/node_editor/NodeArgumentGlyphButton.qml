import QtQuick
import Nembra.Ui

// A small captionless button at the end of an argument row: the text / expression toggle (framed)
// or the remove button (round, red under the pointer); a glyph in a 16 px high box, with a tooltip
// after a 500 ms rest. A card holds many of them, so each is one drawn item that makes its tooltip
// only under the pointer.
GlyphButton {
    height: 16
    Accessible.role: Accessible.StaticText
    Accessible.name: glyph
}
