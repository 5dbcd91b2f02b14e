import QtQuick
import Nembra.Ui

// Timecode B's content: the running time in 7-segment digits over "Off" and one button per deck.
// A click only reports the deck; the highlight follows selected_deck, which the program writes.
Rectangle {
    id: root

    property int deck_count: 4
    property int selected_deck: 0
    property bool timecode_active: false
    property string timecode_text: "--:--:--:--"

    signal select_timecode_b_deck(int deck)

    readonly property int shown_decks: Math.max(0, deck_count)

    color: "#141414"

    // The text measured at 100 px: the digits are capped to what fits the display's box.
    TextMetrics {
        id: measured
        font.family: "7-Segment"
        font.pixelSize: 100
        text: root.timecode_text
    }

    SevenSegmentTimecode {
        id: display
        objectName: "display"
        x: 12
        y: 12
        width: root.width - 24
        height: Math.max(60, root.height - 106)
        text: root.timecode_text
        color: root.timecode_active ? "#8cd28c" : "#c8c8c8"
        sized_by_host: true
        font_size: WidgetMath.fit_text_size(WidgetMath.timecode_b_font_size(root.width, root.height), width, height,
                                            measured.advanceWidth, measured.height, 100)
    }

    Row {
        id: buttons
        objectName: "button_row"
        x: 12 + Math.max(0, (root.width - 24 - width) / 2)
        y: display.y + display.height + 10
        spacing: 10

        DeckChoiceButton {
            objectName: "off_button"
            label: "Off"
            fill_color: root.selected_deck === 0 ? "#3c82dc" : "#505050"
            onClicked: root.select_timecode_b_deck(0)
        }
        Repeater {
            model: root.shown_decks
            DeckChoiceButton {
                required property int index
                objectName: "deck_button_" + (index + 1)
                caption: "Deck"
                label: String(index + 1)
                fill_color: root.selected_deck === index + 1 ? "#3c82dc" : "#505050"
                onClicked: root.select_timecode_b_deck(index + 1)
            }
        }
    }
}
