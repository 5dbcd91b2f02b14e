import QtQuick
import QtQuick.Window

// The full-screen monitor of all decks, without a system frame. Its deck views come later; the
// chrome, the fullscreen state and the static-waveforms switch are here already.
Window {
    id: window

    property var bridge: null
    property bool is_fullscreen: false
    property bool static_waveforms: false
    property bool resizable: true
    property bool maximizable: true

    signal resize_window(real width, real height)
    signal resize_drag(int edge)
    signal move_window(real dx, real dy)
    signal toggle_maximized()
    signal toggle_fullscreen()
    signal close_window()
    signal waveform_zoom(real delta)
    signal static_waveforms_toggled()

    title: "Monitor"
    flags: Qt.Window | Qt.FramelessWindowHint
    width: 1280
    height: 720
    color: "#000000"
    visible: false

    Text {
        anchors.centerIn: parent
        text: window.bridge ? window.bridge.timecode_text : ""
        color: "#ffffff"
        font.pixelSize: 64
    }
    WindowFrame {
        id: frame
        anchors.fill: parent
        caption: window.title
        movable: false
        onClose_window: window.close_window()
        onResize_drag: (edge) => window.resize_drag(edge)
    }
    // The strip moves the window by the pointer's travel; a double click toggles fullscreen.
    MouseArea {
        property point last: Qt.point(0, 0)
        width: window.width - 40
        height: frame.strip_height
        onPressed: (mouse) => last = Qt.point(mouse.x, mouse.y)
        onPositionChanged: (mouse) => window.move_window(mouse.x - last.x, mouse.y - last.y)
        onDoubleClicked: window.toggle_fullscreen()
    }
}
