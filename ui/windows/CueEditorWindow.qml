import QtQuick
import QtQuick.Window

// The cue editor of one track; its editing view comes later. The program moves the playhead and
// hears when the view scrolled.
Window {
    id: window

    property var bridge: null
    property real playhead_seconds: -1
    property int linked_deck: 0
    property string track_title: ""
    property string track_artist: ""

    signal view_changed()

    title: "Cue Editor"
    width: 1000
    height: 600
    color: "#1c1c1c"
    visible: false

    Column {
        anchors.centerIn: parent
        spacing: 8
        Text {
            text: window.track_title === "" ? window.title : window.track_title
            color: "#d0d0d0"
            font.pixelSize: 18
        }
        Text {
            text: window.playhead_seconds >= 0 ? window.playhead_seconds.toFixed(2) + " s" : ""
            color: "#808080"
        }
    }
}
