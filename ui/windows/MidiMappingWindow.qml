import QtQuick
import QtQuick.Window

// MIDI mapping; its table comes later. A learn in progress is cancelled when the window closes.
Window {
    id: window

    property var bridge: null
    property int learn_action: 0
    property int learn_deck: -1

    function cancel_midi_learn() {
        learn_action = 0
        learn_deck = -1
        if (bridge)
            bridge.stop_midi_learn()
    }

    title: "MIDI Mapping"
    width: 700
    height: 500
    color: "#1c1c1c"
    visible: false

    Text {
        anchors.centerIn: parent
        text: window.title
        color: "#808080"
        font.pixelSize: 18
    }
}
