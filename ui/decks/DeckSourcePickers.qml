import QtQuick
import QtQuick.Layouts
import Nembra.Ui
import "DeckPanelMath.js" as DeckPanelMath

// The data-source and player-number dropdowns of a deck, side by side, or the player below the
// source where `stacked` (a narrow column). Each shows an empty face while nothing is chosen; a
// choice is reported to the program, which writes the deck's rows back.
GridLayout {
    id: root

    property var bridge: null
    property int deck_number: 0
    property var choices: []
    property int filter_index: -1
    property int player_index: -1
    property real source_minimum_width: 110
    property bool stacked: false

    // What the source picker needs to show its whole text (an address), and both pickers in a row.
    readonly property real source_natural_width: Math.ceil(source.implicitWidth)
    readonly property real player_minimum_width: Math.max(45, Math.ceil(player.implicitWidth))
    readonly property real row_natural_width: source_natural_width + 5 + player_minimum_width

    columns: stacked ? 1 : 2
    columnSpacing: 5
    rowSpacing: 5

    Dropdown {
        id: source
        objectName: "source_dropdown"
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.minimumWidth: Math.max(root.source_minimum_width, root.source_natural_width)
        model: root.choices
        current_index: root.filter_index
        update_index_on_select: false
        background: "#282828"
        tooltip: "Click to select a data source"
        onSelected: (index) => {
            if (root.bridge)
                root.bridge.deck_filter_changed(root.deck_number, DeckPanelMath.choice_text(root.choices, index))
        }
    }
    Dropdown {
        id: player
        objectName: "player_dropdown"
        Layout.fillWidth: root.stacked
        Layout.fillHeight: true
        Layout.minimumWidth: root.player_minimum_width
        Layout.preferredWidth: root.player_minimum_width
        model: DeckPanelMath.player_numbers()
        current_index: root.player_index
        update_index_on_select: false
        background: "#282828"
        popup_min_width: 80
        onSelected: (index) => {
            if (root.bridge)
                root.bridge.deck_source_selected(root.deck_number, index + 1)
        }
    }
}
