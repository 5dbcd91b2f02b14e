import QtQuick
import QtQuick.Window
import Nembra.Ui

// One deck popped out of the main window: the same deck panel on the window's own bridge,
// without a system frame.
Window {
    id: window

    property var bridge: null
    property int deck_index: 0
    property var waveform_bank: null
    property bool resizable: true
    property bool maximizable: false
    readonly property real ui_scale: Math.max(0.5, Math.min(width / 600, height / 300))

    signal drag_window()
    signal close_window()
    signal resize_drag(int edge)
    signal resize_window(real width, real height)

    title: "Deck " + (deck_index + 1)
    flags: Qt.Window | Qt.FramelessWindowHint
    width: 600
    height: 300
    color: "#1c1c1c"
    visible: false

    DeckPanelA {
        x: 4
        y: frame.strip_height
        width: window.width - 8
        height: window.height - frame.strip_height - 4
        bridge: window.bridge
        deck_number: window.deck_index + 1
    }
    WindowFrame {
        id: frame
        anchors.fill: parent
        caption: window.title
        onDrag_window: window.drag_window()
        onClose_window: window.close_window()
        onResize_drag: (edge) => window.resize_drag(edge)
    }
}
