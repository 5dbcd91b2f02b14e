import QtQuick
import QtQuick.Layouts
import Nembra.Ui
import "DeckPanelMath.js" as DeckPanelMath

// The waveform with the zoom buttons (+, -, reset) and the deck actions (Reload, To Setlist,
// Rec Cue) beside it.
RowLayout {
    id: root

    property var bridge: null
    property int deck_number: 0
    property string title: ""
    property var image
    property var cue_rows: null

    readonly property real waveform_width: cell.width
    readonly property real waveform_height: cell.height
    // The waveform's box in the row: it paints all of it, so a panel leaves its fill out there.
    readonly property rect waveform_rect: Qt.rect(cell.x, cell.y, cell.width, cell.height)
    // Set by a host whose row is too low for three readable buttons above each other: all six then
    // line up beside the waveform.
    property bool buttons_in_line: false
    // The height that keeps every button's label whole: three labels and their gaps above each
    // other, or one label with the buttons in line.
    readonly property real label_height: Math.ceil(label_metrics.height)
    readonly property real stacked_minimum_height: 3 * label_height + 2 * 5
    readonly property real minimum_height: buttons_in_line ? label_height : stacked_minimum_height

    FontMetrics {
        id: label_metrics
        font.pixelSize: 15  // the buttons' label size
    }

    spacing: 10

    function zoom(step) {
        if (bridge)
            bridge.waveform_zoom(deck_number, step)
    }

    DeckWaveformCell {
        id: cell
        objectName: "waveform_cell"
        Layout.fillWidth: true
        Layout.fillHeight: true
        bridge: root.bridge
        deck_number: root.deck_number
        image: root.image
        cue_rows: root.cue_rows
    }
    Item {
        id: zoom_group
        Layout.fillWidth: false
        Layout.minimumWidth: root.buttons_in_line ? 3 * 30 + 2 * 5 : 40
        Layout.preferredWidth: Layout.minimumWidth
        Layout.fillHeight: true
        FlatButton {
            objectName: "zoom_in"
            readonly property var box: DeckPanelMath.button_box(0, zoom_group.width, zoom_group.height, root.buttons_in_line)
            x: box.x
            y: box.y
            width: box.width
            height: box.height
            text: "+"
            background: "#4a4a4a"
            onClicked: root.zoom(1.0)
        }
        FlatButton {
            objectName: "zoom_out"
            readonly property var box: DeckPanelMath.button_box(1, zoom_group.width, zoom_group.height, root.buttons_in_line)
            x: box.x
            y: box.y
            width: box.width
            height: box.height
            text: "-"
            background: "#4a4a4a"
            onClicked: root.zoom(-1.0)
        }
        FlatButton {
            objectName: "zoom_reset"
            readonly property var box: DeckPanelMath.button_box(2, zoom_group.width, zoom_group.height, root.buttons_in_line)
            x: box.x
            y: box.y
            width: box.width
            height: box.height
            text: ""
            icon: "qrc:/qt/qml/Nembra/Ui/icons/refresh.svg"
            background: "#4a4a4a"
            Accessible.name: "Reset zoom"
            onClicked: root.zoom(0.0)
        }
    }
    Item {
        id: action_group
        Layout.fillWidth: false
        Layout.minimumWidth: root.buttons_in_line ? 3 * 80 + 2 * 5 : 90
        Layout.preferredWidth: Layout.minimumWidth
        Layout.fillHeight: true
        FlatButton {
            objectName: "reload"
            readonly property var box: DeckPanelMath.button_box(0, action_group.width, action_group.height, root.buttons_in_line)
            x: box.x
            y: box.y
            width: box.width
            height: box.height
            text: "Reload"
            background: "#2c2c2c"
            onClicked: if (root.bridge) root.bridge.reload_deck(root.deck_number)
        }
        SetlistAddButton {
            objectName: "to_setlist"
            readonly property var box: DeckPanelMath.button_box(1, action_group.width, action_group.height, root.buttons_in_line)
            x: box.x
            y: box.y
            width: box.width
            height: box.height
            text: "To Setlist"
            background: "#2c2c2c"
            bridge: root.bridge
            deck: root.deck_number
            title: root.title
        }
        FlatButton {
            objectName: "rec_cue"
            readonly property var box: DeckPanelMath.button_box(2, action_group.width, action_group.height, root.buttons_in_line)
            x: box.x
            y: box.y
            width: box.width
            height: box.height
            text: "Rec Cue"
            background: "#5d2a28"  // #d5615d with its HSV value divided by 2.3
            onClicked: if (root.bridge) root.bridge.record_cue(root.deck_number, root.title)
        }
    }
}
