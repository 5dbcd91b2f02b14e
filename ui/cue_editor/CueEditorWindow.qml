import QtQuick
import QtQuick.Window
import Nembra.Ui

// The Cue Editor: the program points it at a track, fills cue_markers and cue_rows, moves the
// playhead and handles the signals below. Its close control and Escape ask the program, which
// saves first and then hides it.
Window {
    id: window

    property var bridge: null
    property var editor: null
    property var waveform_bank: null
    property alias cue_markers: content.cue_markers
    property alias cue_rows: content.cue_rows
    property alias selected_cue_id: content.selected_cue_id
    property alias linked_deck: content.linked_deck
    property alias playhead_time: content.playhead_time
    property alias track_name: content.track_name
    property alias track_detail: content.track_detail
    property alias fps: content.fps
    property alias duration: content.duration
    property alias overview_image: content.overview_image
    readonly property real wave_width: content.wave_width
    readonly property real wave_height: content.wave_height
    readonly property real zoom_ratio: content.zoom_ratio
    readonly property real center_time: content.center_time

    signal add_cue(real time)
    signal move_cue(int cue_id, real time)
    signal rename_cue(string track, int cue_id, string text)
    signal set_cue_beat(string track, int cue_id, string text)
    signal set_cue_timecode(string track, int cue_id, string text)
    signal set_cue_beat_sync(string track, int cue_id, bool value)
    signal delete_cue(string track, int cue_id)
    signal edit_cue_script(string track, int cue_id, string text)
    signal scroll_view(int cue_id)
    signal link_deck(int deck)
    signal view_changed()

    function center_on_time(t) {
        content.center_on_time(t)
    }

    title: "Cue Editor"
    color: "#1c1c1c"
    width: 1200
    height: 650
    minimumWidth: 900
    // What the regions need at least: header, strip, ruler and detail, table, gaps and margins.
    minimumHeight: 530
    visible: false

    CueEditorContent {
        id: content
        objectName: "content"
        anchors.fill: parent
        bridge: window.bridge
        editor: window.editor
        waveform_bank: window.waveform_bank
        onAdd_cue: (time) => window.add_cue(time)
        onMove_cue: (cue_id, time) => window.move_cue(cue_id, time)
        onRename_cue: (track, cue_id, text) => window.rename_cue(track, cue_id, text)
        onSet_cue_beat: (track, cue_id, text) => window.set_cue_beat(track, cue_id, text)
        onSet_cue_timecode: (track, cue_id, text) => window.set_cue_timecode(track, cue_id, text)
        onSet_cue_beat_sync: (track, cue_id, value) => window.set_cue_beat_sync(track, cue_id, value)
        onDelete_cue: (track, cue_id) => window.delete_cue(track, cue_id)
        onEdit_cue_script: (track, cue_id, text) => window.edit_cue_script(track, cue_id, text)
        onScroll_view: (cue_id) => window.scroll_view(cue_id)
        onLink_deck: (deck) => window.link_deck(deck)
        onView_changed: window.view_changed()
        onClose_requested: window.close()
    }
}
