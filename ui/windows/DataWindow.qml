import QtQuick
import QtQuick.Window

// Track history and chat log exports. The export range is preset to the last four hours each
// time the window opens.
Window {
    id: window

    property var bridge: null
    // year, month, day, hour, minute, second (local time)
    property var export_range_start: [0, 0, 0, 0, 0, 0]
    property var export_range_end: [0, 0, 0, 0, 0, 0]

    signal export_history(var start, var end)
    signal export_chat()

    title: "Actions"
    width: 500
    height: 450
    color: "#1c1c1c"
    visible: false

    function two(n) { return (n < 10 ? "0" : "") + n }
    function stamp(f) {
        return f[0] + "-" + two(f[1]) + "-" + two(f[2]) + " " + two(f[3]) + ":" + two(f[4]) + ":" + two(f[5])
    }

    Column {
        anchors.centerIn: parent
        spacing: 8
        Text { text: "From " + window.stamp(window.export_range_start); color: "#d0d0d0" }
        Text { text: "To " + window.stamp(window.export_range_end); color: "#d0d0d0" }
    }
}
