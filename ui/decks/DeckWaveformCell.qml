import QtQuick
import Nembra.Ui
import "DeckPanelMath.js" as DeckPanelMath

// The deck's rendered waveform with its cue marks; a mainly vertical wheel zooms it, a mainly
// horizontal one goes on to what lies below. One component, so another renderer can take its place.
Rectangle {
    id: root

    property var bridge: null
    property int deck_number: 0
    property var image
    property var cue_rows: null

    // The window's renderer bank: with one the deck's renderer draws here, without one the picture.
    readonly property var waveform_bank: DeckPanelMath.window_bank(Window.window)
    property var view: null
    property bool making_view: false

    // One view for the cell's deck and bank. Making it can change the bank the cell reads (its
    // window comes with it), which calls here again: that call leaves it to the one under way,
    // which reads bank and deck once the view exists.
    function make_view() {
        if (making_view)
            return
        if (view && view.bank === waveform_bank && view.deck === deck_number - 1)
            return
        making_view = true
        if (view) {
            const old = view
            view = null
            old.bank = null
            old.destroy()
        }
        if (waveform_bank && deck_number >= 1) {
            const made = Qt.createQmlObject("import Nembra.Waveform\nGlowWaveform { anchors.fill: parent; z: -1 }",
                                            wheel_area, "DeckWaveformView")
            made.deck = deck_number - 1
            made.bank = waveform_bank
            view = made
        }
        making_view = false
        // A bank or deck that changed while the view was made gets its own view now.
        if (view && (view.bank !== waveform_bank || view.deck !== deck_number - 1))
            make_view()
    }
    onWaveform_bankChanged: make_view()
    onDeck_numberChanged: make_view()
    Component.onCompleted: make_view()

    color: "#000000"
    clip: true

    MouseArea {
        id: wheel_area
        objectName: "wheel_area"
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        onWheel: (wheel) => {
            const factor = DeckPanelMath.wheel_zoom_factor(wheel.angleDelta.x, wheel.angleDelta.y)
            if (factor === null) {
                wheel.accepted = false
                return
            }
            if (root.bridge)
                root.bridge.waveform_zoom_to(root.deck_number, factor)
        }

        ImageItem {
            objectName: "waveform_image"
            Accessible.role: Accessible.Graphic
            anchors.fill: parent
            image: root.image
            visible: root.view === null
        }
        WaveformCueOverlay {
            objectName: "cue_overlay"
            anchors.fill: parent
            bridge: root.bridge
            deck: root.deck_number
            panel_cues: root.cue_rows
        }
    }
}
