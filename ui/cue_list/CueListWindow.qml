import QtQuick
import QtQuick.Window
import Nembra.Ui

// The project's cues: the program sets cue_rows, track_filter and highlighted_cue and handles the
// signals below. Escape hides the window; its close control asks the program, which saves first.
Window {
    id: window

    property var bridge: null
    property bool float_on_top: false
    property alias cue_rows: content.cue_rows
    property alias track_filter: content.track_filter
    property alias highlighted_cue: content.highlighted_cue
    readonly property real cue_scroll_y: content.cue_scroll_y
    readonly property real cue_view_height: content.cue_view_height

    signal import_cue_list()
    signal export_cue_list()
    signal clear_cue_list()
    signal rename_cue(string track, int cue_id, string text)
    signal set_cue_beat(string track, int cue_id, string text)
    signal set_cue_timecode(string track, int cue_id, string text)
    signal edit_cue_script(string track, int cue_id, string text)
    signal set_cue_beat_sync(string track, int cue_id, bool value)
    signal delete_cue(string track, int cue_id)

    function set_cue_scroll_y(y) {
        content.set_cue_scroll_y(y)
    }

    title: "Cue List"
    // Above other applications' windows only while Float On Top is on, as the setting says; the
    // program sets it at start and at Apply.
    flags: float_on_top ? (Qt.Window | Qt.WindowStaysOnTopHint) : Qt.Window
    color: "#1c1c1c"
    width: 600
    height: 400
    minimumWidth: 600
    minimumHeight: 400
    visible: false

    CueListContent {
        id: content
        anchors.fill: parent
        onImport_cue_list: window.import_cue_list()
        onExport_cue_list: window.export_cue_list()
        onClear_cue_list: window.clear_cue_list()
        onRename_cue: (track, cue_id, text) => window.rename_cue(track, cue_id, text)
        onSet_cue_beat: (track, cue_id, text) => window.set_cue_beat(track, cue_id, text)
        onSet_cue_timecode: (track, cue_id, text) => window.set_cue_timecode(track, cue_id, text)
        onEdit_cue_script: (track, cue_id, text) => window.edit_cue_script(track, cue_id, text)
        onSet_cue_beat_sync: (track, cue_id, value) => window.set_cue_beat_sync(track, cue_id, value)
        onDelete_cue: (track, cue_id) => window.delete_cue(track, cue_id)
        onHide_requested: window.hide()
    }
}
