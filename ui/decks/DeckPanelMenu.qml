import QtQuick
import QtQuick.Controls.Basic
import Nembra.Ui

// The title's right-click menu of a deck panel. It only reports the chosen entry ("popout_deck" or
// "open_deck_in_cue_editor"); the panel closes it and asks the program.
Popup {
    id: root

    signal chosen(string action)

    objectName: "deck_panel_menu"
    width: 200
    height: 70
    padding: 0
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape

    background: Rectangle {
        color: "#1e1e1e"
        border.width: 1
        border.color: "#464646"
        radius: 4
    }
    contentItem: Item {
        MenuEntryRow {
            objectName: "popout_entry"
            x: 1
            y: 1
            width: 198
            height: 34
            icon_cell: false
            entry: ({ icon: "", id: 1, title: "Popout Deck" })
            onClicked: root.chosen("popout_deck")
        }
        MenuEntryRow {
            objectName: "cue_editor_entry"
            x: 1
            y: 35
            width: 198
            height: 34
            icon_cell: false
            entry: ({ icon: "", id: 2, title: "Open in Cue Editor" })
            onClicked: root.chosen("open_deck_in_cue_editor")
        }
    }
}
