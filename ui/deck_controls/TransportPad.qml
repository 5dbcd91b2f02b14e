import QtQuick
import QtQuick.Layouts
import Nembra.Ui

// Remote control for the players: pick a deck in the top row, then press a transport button. Every
// action button raises pad_action(action id, selected deck, hot-cue number); the host forwards it.
ColumnLayout {
    id: root

    property int deck_count: 4
    // 1-based, 0 = none. Written only by the deck buttons, and cleared when the deck count no longer
    // shows the selected deck, so no action goes to a deck the pad does not offer.
    property int selected_deck: 0

    signal pad_action(string action, int deck, int n)

    spacing: 0

    onDeck_countChanged: {
        if (selected_deck > Math.max(deck_count, 0))
            selected_deck = 0
    }

    function act(action, n) {
        pad_action(action, selected_deck, n)
    }

    RowLayout {
        objectName: "deck_row"
        spacing: 10
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.minimumHeight: 10
        LayoutRepeater {
            model: Math.max(root.deck_count, 0)
            AppButton {
                required property int index
                text: "Deck " + (index + 1)
                background: root.selected_deck === index + 1 ? "#646464" : "#1e1e1e"
                Layout.fillWidth: true
                Layout.fillHeight: true
                onClicked: root.selected_deck = index + 1
            }
        }
    }

    RowLayout {
        objectName: "transport_row"
        spacing: 10
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.topMargin: 10
        AppButton {
            text: "Play/Pause"
            background: "#2e8b57"
            Layout.fillWidth: true
            Layout.fillHeight: true
            onClicked: root.act("play", 0)
        }
        AppButton {
            text: "Cue"
            background: "#004696"
            Layout.fillWidth: true
            Layout.fillHeight: true
            onClicked: root.act("cue", 0)
        }
    }

    RowLayout {
        objectName: "load_row"
        spacing: 10
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.topMargin: 10
        AppButton {
            text: "Load Previous"
            icon: Qt.resolvedUrl("icons/skip_back.svg")
            Layout.fillWidth: true
            Layout.fillHeight: true
            onClicked: root.act("load_prev", 0)
        }
        AppButton {
            text: "Load Next"
            trailing_icon: Qt.resolvedUrl("icons/skip_forward.svg")
            Layout.fillWidth: true
            Layout.fillHeight: true
            onClicked: root.act("load_next", 0)
        }
    }

    RowLayout {
        objectName: "hot_cue_row"
        spacing: 5
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.topMargin: 10
        Repeater {
            model: 8
            AppButton {
                required property int index
                text: "Hot " + (index + 1)
                Layout.fillWidth: true
                Layout.fillHeight: true
                onClicked: root.act("hotcue", index + 1)
            }
        }
    }
}
