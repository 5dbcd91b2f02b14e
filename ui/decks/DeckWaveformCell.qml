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
    property var cue_rows: []

    // The window's renderer bank: with one the deck's renderer draws here, without one the picture.
    readonly property var waveform_bank: DeckPanelMath.window_bank(Window.window)
    property var view: null

    function make_view() {
        if (view) {
            view.destroy()
            view = null
        }
        if (!waveform_bank || deck_number < 1)
            return
        view = Qt.createQmlObject("import Nembra.Waveform\nWaveformView { anchors.fill: parent; z: -1 }", wheel_area,
                                  "DeckWaveformView")
        view.deck = deck_number - 1
        view.bank = waveform_bank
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
