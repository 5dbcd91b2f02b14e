import QtQuick
import QtQuick.Layouts
import QtQuick.Window
import Nembra.Ui

// The MIDI mapping window's content: the hint, the global learn targets ("Clear Rida Dodu", the
// Timecode B deck) and one row per deck. It holds the learn state; the requests go out through
// the bridge's start_midi_learn and stop_midi_learn.
Rectangle {
    id: root

    property var bridge: null
    // The learn in progress: its action (0 = none) and deck (-1 = none).
    property int learn_action: 0
    property int learn_deck: -1
    property real ui_scale: WidgetMath.window_scale(Window.window)
    readonly property int deck_count: Math.max(0, bridge ? bridge.deck_count : 4)

    // Escape: the learn is cancelled, then the window hides.
    signal hide_requested()

    function begin_midi_learn(action, deck) {
        learn_action = action
        learn_deck = deck
        if (bridge)
            bridge.start_midi_learn(action, deck)
    }

    function cancel_midi_learn() {
        learn_action = 0
        learn_deck = -1
        if (bridge)
            bridge.stop_midi_learn()
    }

    // The worker bound a control for (action, deck): that learn is over, and nothing needs stopping.
    function midi_learned(action, deck) {
        if (learn_action !== 0 && learn_action === action && learn_deck === deck) {
            learn_action = 0
            learn_deck = -1
        }
    }

    // A learn for a deck that is no longer shown ends.
    onDeck_countChanged: {
        if (learn_action !== 0 && learn_deck > deck_count)
            cancel_midi_learn()
    }

    // Pixel sizes are whole: a scaled size is rounded to the nearest.
    color: "#181818"

    FocusScope {
        id: key_scope
        objectName: "key_scope"
        anchors.fill: parent
        focus: true
        Keys.onEscapePressed: (event) => {
            event.accepted = true
            if (root.learn_action !== 0)
                root.cancel_midi_learn()
            root.hide_requested()
        }
    }

    Flickable {
        id: rows_view
        objectName: "scroll_view"
        anchors.fill: parent
        clip: true
        // The wheel and the bars scroll; dragging the content does not.
        interactive: false
        contentWidth: Math.max(width, Math.ceil(column.implicitWidth) + 32)
        contentHeight: Math.max(height, Math.ceil(column.implicitHeight) + 32)
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: column
            objectName: "column"
            x: 16
            y: 16
            width: rows_view.contentWidth - 32
            spacing: 10

            Text {
                objectName: "hint"
                Layout.fillWidth: true
                Layout.preferredWidth: 0
                text: root.learn_action === 0
                      ? "Click a button, then move the MIDI control you want to bind to it."
                      : "Listening \u2014 move the MIDI control now, or click the button again to cancel."
                textFormat: Text.PlainText
                color: root.learn_action === 0 ? "#aaaaaa" : "#f5be41"
                font.pixelSize: Math.round(13 * root.ui_scale)
                wrapMode: Text.WordWrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Heading { text: "Global" }
            Separator {}
            RowLayout {
                spacing: 10
                Layout.fillWidth: true
                LearnButton {
                    objectName: "clear_button"
                    Layout.preferredWidth: 160
                    Layout.minimumWidth: 160
                    Layout.maximumWidth: 160
                    Layout.fillHeight: true
                    text: "Clear Rida Dodu"
                    tooltip: "Maps a control to **deck select 0** \u2014 no deck live."
                    action: 1
                    deck: 0
                    listening: root.learn_action === 1 && root.learn_deck === 0
                    onLearn: (action, deck) => root.begin_midi_learn(action, deck)
                    onCancel: root.cancel_midi_learn()
                }
                Item { Layout.fillWidth: true }
            }

            Heading { text: "Timecode B" }
            Separator {}
            RowLayout {
                objectName: "timecode_b_row"
                spacing: 10
                Layout.fillWidth: true
                Text {
                    objectName: "deck_label"
                    Layout.preferredWidth: Math.ceil(implicitWidth)
                    Layout.alignment: Qt.AlignVCenter
                    text: "Deck"
                    textFormat: Text.PlainText
                    color: "#aaaaaa"
                    font.pixelSize: Math.round(13 * root.ui_scale)
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                TimecodeBButton {
                    objectName: "off_button"
                    text: "Off"
                    tooltip: "Turn **Timecode B** off (no deck)."
                    deck: 0
                }
                LayoutRepeater {
                    model: root.deck_count
                    TimecodeBButton {
                        required property int index
                        objectName: "timecode_b_button_" + (index + 1)
                        text: String(index + 1)
                        tooltip: "Make deck " + (index + 1) + " the source of **Timecode B**."
                        deck: index + 1
                    }
                }
                Item { Layout.fillWidth: true }
            }

            LayoutRepeater {
                model: root.deck_count
                MidiMappingDeckRow {
                    required property int index
                    objectName: "deck_row_" + (index + 1)
                    Layout.fillWidth: true
                    deck_index: index
                    learn_action: root.learn_action
                    learn_deck: root.learn_deck
                    ui_scale: root.ui_scale
                    onLearn: (action, deck) => root.begin_midi_learn(action, deck)
                    onCancel: root.cancel_midi_learn()
                }
            }
        }
    }

    // The bars, faintly in view while the rows are taller or wider than the window; the wheel over
    // the rows scrolls along them as every list does.
    ScrollBar {
        id: vertical_bar
        objectName: "vertical_bar"
        x: root.width - width
        width: 14
        height: root.height - (horizontal_bar.visible ? 14 : 0)
        visible: needed
        view: rows_view
        shown_at_rest: true
    }
    ScrollBar {
        id: horizontal_bar
        objectName: "horizontal_bar"
        orientation: Qt.Horizontal
        y: root.height - height
        width: root.width - (vertical_bar.visible ? 14 : 0)
        height: 14
        visible: needed
        view: rows_view
        shown_at_rest: true
    }

    component Heading: Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        font.pixelSize: Math.round(16 * root.ui_scale)
        font.bold: true
        color: "#ffffff"
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    component Separator: Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: 1
        color: "#5a5a5a"
    }

    component TimecodeBButton: LearnButton {
        Layout.preferredWidth: 56
        Layout.minimumWidth: 56
        Layout.maximumWidth: 56
        Layout.fillHeight: true
        action: 4
        listening: root.learn_action === 4 && root.learn_deck === deck
        onLearn: (action, deck) => root.begin_midi_learn(action, deck)
        onCancel: root.cancel_midi_learn()
    }
}
