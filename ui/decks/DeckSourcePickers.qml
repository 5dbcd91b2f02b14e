import QtQuick
import QtQuick.Layouts
import Nembra.Ui
import "DeckPanelMath.js" as DeckPanelMath

// The data-source and player-number dropdowns of a deck. Each shows an empty face while nothing is
// chosen; a choice is reported to the program, which writes the deck's rows back.
RowLayout {
    id: root

    property var bridge: null
    property int deck_number: 0
    property var choices: []
    property int filter_index: -1
    property int player_index: -1
    property real source_minimum_width: 110

    spacing: 5

    Dropdown {
        objectName: "source_dropdown"
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.minimumWidth: root.source_minimum_width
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
        objectName: "player_dropdown"
        Layout.fillHeight: true
        Layout.minimumWidth: 45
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
