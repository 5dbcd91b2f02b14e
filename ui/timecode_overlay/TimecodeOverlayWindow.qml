import QtQuick
import QtQuick.Window
import Nembra.Ui

// The live timecode floating over everything, without a frame or a background, for a screen or a
// capture. The program moves, resizes and hides it on its signals.
Window {
    id: window

    property var bridge: null
    property alias show_resize_handles: content.show_resize_handles
    property alias show_drag_area: content.show_drag_area

    signal drag_window()
    signal close_window()
    signal resize_drag(int edge)
    signal resize_window(real width, real height)

    title: "Timecode Overlay"
    flags: Qt.Window | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    width: 700
    height: 200
    minimumWidth: 420
    minimumHeight: 120
    color: "transparent"
    visible: false

    TimecodeOverlayContent {
        id: content
        anchors.fill: parent
        anchors.margins: 8
        timecode_text: window.bridge ? window.bridge.timecode_text : "00:00:00:00"
        live: window.bridge ? window.bridge.live : false
        onDrag_window: window.drag_window()
        onClose_window: window.close_window()
        onResize_drag: (edge) => window.resize_drag(edge)
        onResize_window: (w, h) => window.resize_window(w, h)
    }
}
