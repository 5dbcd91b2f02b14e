import QtQuick
import QtQuick.Window

// The live timecode on its own, without a system frame, for a screen or a capture.
Window {
    id: window

    property var bridge: null
    property bool resizable: true
    property bool maximizable: false

    signal drag_window()
    signal close_window()
    signal resize_drag(int edge)
    signal resize_window(real width, real height)

    title: "Timecode Overlay"
    flags: Qt.Window | Qt.FramelessWindowHint
    width: 700
    height: 200
    color: "#000000"
    visible: false

    Text {
        anchors.centerIn: parent
        text: window.bridge ? window.bridge.timecode_text : "00:00:00:00"
        color: window.bridge && window.bridge.live ? "#ff4040" : "#ffffff"
        font.family: "7-Segment"
        font.pixelSize: Math.max(12, window.height * 0.5)
    }
    WindowFrame {
        anchors.fill: parent
        caption: window.title
        onDrag_window: window.drag_window()
        onClose_window: window.close_window()
        onResize_drag: (edge) => window.resize_drag(edge)
    }
}
