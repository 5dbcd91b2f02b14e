import QtQuick
import QtQuick.Window
import Nembra.Ui

// The Actions window: the program presets history_start / history_end (now − 4 h, now) each time
// it opens the window and handles the signals below.
Window {
    id: window

    property var bridge: null
    property alias history_start: content.history_start
    property alias history_end: content.history_end

    signal export_history(var start, var end)
    signal export_chat()
    signal clear_history()
    signal clear_chat_log()
    signal clear_cache()

    title: "Actions"
    color: Theme.window_background
    width: 500
    height: 450
    minimumWidth: Math.min(600, content.minimum_width)
    minimumHeight: Math.min(520, content.minimum_height)
    maximumWidth: 600
    maximumHeight: 520
    visible: false

    DataWindowContent {
        id: content
        anchors.fill: parent
        onExport_history: (start, end) => window.export_history(start, end)
        onExport_chat: window.export_chat()
        onClear_history: window.clear_history()
        onClear_chat_log: window.clear_chat_log()
        onClear_cache: window.clear_cache()
    }
}
