import QtQuick
import QtQuick.Window
import Nembra.Ui

// The big-display monitor of all shown decks for a second screen, without a system frame; its
// scale follows its size and the deck count.
Window {
    id: window

    property var bridge: null
    property var waveform_bank: null
    property bool is_fullscreen: false
    property bool static_waveforms: false
    property bool show_resize_handles: false
    property bool show_resize_grips: false
    property bool resizable: true
    property bool maximizable: true
    readonly property int deck_count: bridge ? bridge.visible_deck_count : 4
    readonly property real ui_scale: MonitorMath.monitor_ui_scale(width, height, deck_count)
    readonly property alias content: content

    signal resize_window(real width, real height)
    signal resize_drag(int edge)
    signal move_window(real dx, real dy)
    signal toggle_maximized()
    signal toggle_fullscreen()
    signal close_window()
    signal waveform_zoom(real delta)
    signal static_waveforms_toggled()

    title: "Monitor"
    flags: Qt.Window | Qt.FramelessWindowHint | (content.floating ? Qt.WindowStaysOnTopHint : 0)
    width: 1280
    height: 720
    minimumWidth: 1280
    minimumHeight: 720
    color: Theme.window_background
    visible: false
    // The menu lies in an unmanaged window of its own, which would stay on screen without the
    // Monitor (closed through the window manager, by its own "Close" row, minimised).
    onVisibilityChanged: (visibility) => {
        if (visibility === Window.Hidden || visibility === Window.Minimized)
            content.menu.close_menu()
    }

    Item {
        x: 8
        y: 8
        width: Math.max(0, window.width - 16)
        height: Math.max(0, window.height - 16)

        FocusScope {
            anchors.fill: parent
            focus: true
            Shortcut {
                sequence: "Escape"
                onActivated: if (window.is_fullscreen) window.toggle_fullscreen()
            }
        }
        MonitorContent {
            id: content
            objectName: "content"
            anchors.fill: parent
            bridge: window.bridge
            fullscreen: window.is_fullscreen
            static_waveforms: window.static_waveforms
            onClose_window: window.close_window()
            onMove_window: (dx, dy) => window.move_window(dx, dy)
            onWaveform_zoom: (step) => window.waveform_zoom(step)
            onToggle_maximized: window.toggle_maximized()
            onToggle_fullscreen: window.toggle_fullscreen()
            onStatic_waveforms_toggled: window.static_waveforms_toggled()
        }
    }
    Loader {
        anchors.fill: parent
        active: window.show_resize_handles && !window.is_fullscreen
        sourceComponent: WindowResizeHandles {
            onResize_drag: (direction) => window.resize_drag(direction)
        }
    }
    Loader {
        anchors.fill: parent
        active: window.show_resize_grips && !window.is_fullscreen
        sourceComponent: WindowDragArea {
            onResize_window: (w, h) => window.resize_window(w, h)
        }
    }
}
