import QtQuick
import QtQuick.Window

// The cue display: the last cue message, without a system frame.
Window {
    id: window

    property var bridge: null
    property bool resizable: true
    property bool maximizable: false

    signal drag_window()
    signal close_window()
    signal resize_drag(int edge)
    signal resize_window(real width, real height)

    title: "Cue"
    flags: Qt.Window | Qt.FramelessWindowHint
    width: 400
    height: 400
    color: "#000000"
    visible: false

    Text {
        anchors.centerIn: parent
        width: window.width - 20
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: window.bridge ? window.bridge.cue_message : ""
        color: "#ffffff"
        font.pixelSize: 28
    }
    WindowFrame {
        anchors.fill: parent
        caption: window.title
        onDrag_window: window.drag_window()
        onClose_window: window.close_window()
        onResize_drag: (edge) => window.resize_drag(edge)
    }
}
