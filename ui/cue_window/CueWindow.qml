import QtQuick
import QtQuick.Window
import Nembra.Ui

// The cue display: the next cue in large type for the performer, frameless and on top.
Window {
    id: window

    property var bridge: null
    property bool resizable: true
    property bool maximizable: false
    property bool show_resize_handles: false
    property bool show_resize_grips: false
    readonly property alias content: content

    signal drag_window()
    signal close_window()
    signal resize_drag(int direction)
    signal resize_window(real width, real height)

    title: "Cue Window"
    flags: Qt.Window | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    width: 400
    height: 400
    minimumWidth: 120
    minimumHeight: 80
    color: "#000000"
    visible: false

    CueWindowContent {
        id: content
        anchors.fill: parent
        bridge: window.bridge
        onDrag_window: window.drag_window()
        onClose_window: window.close_window()
    }
    Loader {
        anchors.fill: parent
        active: window.show_resize_handles
        sourceComponent: WindowResizeHandles {
            onResize_drag: (direction) => window.resize_drag(direction)
        }
    }
    Loader {
        anchors.fill: parent
        active: window.show_resize_grips
        sourceComponent: WindowDragArea {
            onResize_window: (w, h) => window.resize_window(w, h)
        }
    }
}
