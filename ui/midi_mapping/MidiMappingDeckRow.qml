import QtQuick
import QtQuick.Layouts
import Nembra.Ui

// One deck's learn targets: make it live, record a cue at it, add its track to the setlist.
ColumnLayout {
    id: root

    property int deck_index: 0
    readonly property int deck: deck_index + 1
    property int learn_action: 0
    property int learn_deck: -1
    property real ui_scale: 1.0

    signal learn(int action, int deck)
    signal cancel()

    spacing: 10

    Text {
        objectName: "deck_heading"
        Layout.topMargin: 6
        Layout.fillWidth: true
        Layout.preferredHeight: Math.ceil(implicitHeight)
        text: "Deck " + root.deck
        textFormat: Text.PlainText
        font.pixelSize: Math.round(16 * root.ui_scale)
        font.bold: true
        color: "#ffffff"
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: 1
        color: "#5a5a5a"
    }

    RowLayout {
        spacing: 10
        Layout.fillWidth: true
        Repeater {
            model: [[1, "Select", "Make deck %1 the live deck."],
                    [2, "Record Cue", "Record a cue at deck %1's current position."],
                    [3, "Add to Setlist", "Add the track on deck %1 to the setlist."]]
            LearnButton {
                required property var modelData
                objectName: "deck_button_" + modelData[0]
                Layout.preferredWidth: 150
                Layout.minimumWidth: 150
                Layout.maximumWidth: 150
                Layout.fillHeight: true
                text: modelData[1]
                tooltip: String(modelData[2]).arg(root.deck)
                action: modelData[0]
                deck: root.deck
                listening: root.learn_action === action && root.learn_deck === deck
                onLearn: (action, deck) => root.learn(action, deck)
                onCancel: root.cancel()
            }
        }
        Item { Layout.fillWidth: true }
    }
}
