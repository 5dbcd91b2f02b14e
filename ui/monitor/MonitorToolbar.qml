import QtQuick
import QtQuick.Layouts
import Nembra.Ui

// The bar above the decks: the wordmark, and the zoom in, out and reset of every monitor waveform.
// Resting the pointer on it for half a second tells of the right-click menu.
Item {
    id: root

    signal waveform_zoom(real step)

    implicitWidth: 281
    implicitHeight: 35

    HoverTooltip {
        objectName: "hint_area"
        anchors.fill: parent
        text: "Right Click (=ↀωↀ=)"
        plain_text: true
        delay: 500
    }
    RowLayout {
        width: root.width
        height: 30
        spacing: 5

        Image {
            objectName: "wordmark"
            Layout.preferredWidth: 171
            Layout.preferredHeight: 30
            source: Qt.resolvedUrl("../images/wordmark.svg")
            sourceSize.width: 342
            fillMode: Image.PreserveAspectFit
        }
        Item { Layout.fillWidth: true }
        Repeater {
            model: [
                { name: "zoom_in", text: "+", icon: "", step: 1.0 },
                { name: "zoom_out", text: "-", icon: "", step: -1.0 },
                { name: "zoom_reset", text: "", icon: "../icons/refresh.svg", step: 0.0 },
            ]
            FlatButton {
                required property var modelData
                objectName: modelData.name
                Layout.preferredWidth: 30
                Layout.preferredHeight: 30
                text: modelData.text
                icon: modelData.icon === "" ? "" : Qt.resolvedUrl(modelData.icon)
                background: "#4a4a4a"
                onClicked: root.waveform_zoom(modelData.step)
            }
        }
    }
}
