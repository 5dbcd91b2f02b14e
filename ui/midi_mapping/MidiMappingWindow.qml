import QtQuick
import QtQuick.Window
import Nembra.Ui

// MIDI learn for the bus actions: the program installs the bridge's start_midi_learn and
// stop_midi_learn, reports each bound control through midi_learned, and cancels a learn on close.
Window {
    id: window

    property var bridge: null
    property real ui_scale: 1.0
    property alias learn_action: content.learn_action
    property alias learn_deck: content.learn_deck

    function begin_midi_learn(action, deck) {
        content.begin_midi_learn(action, deck)
    }

    function cancel_midi_learn() {
        content.cancel_midi_learn()
    }

    function midi_learned(action, deck) {
        content.midi_learned(action, deck)
    }

    title: "MIDI Mapping"
    width: 620
    height: 560
    minimumWidth: 600
    minimumHeight: 560
    color: Theme.window_background
    visible: false

    MidiMappingContent {
        id: content
        anchors.fill: parent
        bridge: window.bridge
        onHide_requested: window.hide()
    }
}
