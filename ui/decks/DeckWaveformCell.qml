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

    color: "#000000"
    clip: true

    MouseArea {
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
