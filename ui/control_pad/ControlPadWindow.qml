import QtQuick
import QtQuick.Layouts
import QtQuick.Window
import Nembra.Ui

// Transport commands to a deck's sender: choose the deck, then press a pad. No deck is chosen at
// start, so nothing goes out until the operator picks one.
Window {
    id: window

    property var bridge: null
    readonly property alias selected_deck: pad.selected_deck

    signal pad_action(string action, int deck, int n)

    title: "Control"
    width: 600
    height: 300
    minimumWidth: 400
    maximumWidth: 800
    minimumHeight: 200
    maximumHeight: 400
    color: Theme.window_background
    visible: false

    RowLayout {
        anchors.fill: parent
        anchors.margins: 10
        spacing: 0
        TransportPad {
            id: pad
            objectName: "transport_pad"
            Layout.fillWidth: true
            Layout.fillHeight: true
            deck_count: window.bridge ? window.bridge.deck_count : 4
            onPad_action: (action, deck, n) => window.pad_action(action, deck, n)
        }
    }
}
