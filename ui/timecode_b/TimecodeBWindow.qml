import QtQuick
import QtQuick.Window
import Nembra.Ui

// The second timecode: the Timecode B deck's time, and the choice of that deck. The program writes
// the four properties on its refresh tick and turns a click into a bus event.
Window {
    id: window

    property var bridge: null
    property alias deck_count: content.deck_count
    property alias selected_deck: content.selected_deck
    property alias timecode_active: content.timecode_active
    property alias timecode_text: content.timecode_text

    signal select_timecode_b_deck(int deck)

    title: "Timecode B"
    width: 640
    height: 260
    minimumWidth: WidgetMath.timecode_b_minimum_width(deck_count)
    minimumHeight: 200
    color: Theme.window_background
    visible: false

    TimecodeBContent {
        id: content
        anchors.fill: parent
        onSelect_timecode_b_deck: (deck) => window.select_timecode_b_deck(deck)
    }
}
