import QtQuick
import Nembra.Ui

// The Cue List window's content: "Clear" (after "You sure boo?"), the label naming the tracks
// shown, "Import" and "Export" above the cue table. It keeps no cues: every action and edit
// leaves as a signal, and the program refills `cue_rows` and `track_filter`.
Item {
    id: root

    // A CueRowModel that the program refills in place.
    property var cue_rows: null
    // The track the rows are narrowed to; empty: all tracks.
    property string track_filter: ""
    // The cue drawn as the one just recorded (-1: none).
    property int highlighted_cue: -1
    // The table's scroll offset (0 at the top, negative when scrolled down) and visible height.
    readonly property real cue_scroll_y: table.scroll_y
    readonly property real cue_view_height: table.view_height

    signal import_cue_list()
    signal export_cue_list()
    signal clear_cue_list()
    signal rename_cue(string track, int cue_id, string text)
    signal set_cue_beat(string track, int cue_id, string text)
    signal set_cue_timecode(string track, int cue_id, string text)
    signal edit_cue_script(string track, int cue_id, string text)
    signal set_cue_beat_sync(string track, int cue_id, bool value)
    signal delete_cue(string track, int cue_id)
    // Escape outside the table's fields: the window hides, without a close request.
    signal hide_requested()

    function set_cue_scroll_y(y) {
        table.scroll_to(y)
    }

    // One confirmation at a time: a second "Clear" closes the open one first. It is placed where
    // it opens, centred on the content below the top inset.
    function open_clear_confirmation() {
        // A text still being typed in the table is committed first.
        key_scope.forceActiveFocus(Qt.MouseFocusReason)
        const open = main_column.clear_popup
        main_column.clear_popup = null
        if (open)
            open.close()
        main_column.clear_popup = confirm_component.createObject(main_column, { x: main_column.width * 0.5 - 100,
                                                                                y: main_column.height * 0.5 - 50 })
        main_column.clear_popup.open()
    }

    Item {
        id: main_column
        objectName: "main_column"
        y: 10
        width: root.width
        height: root.height - 10

        // The confirmation shown last; a second "Clear" replaces it.
        property ConfirmPopup clear_popup: null

        // A press that no control takes gives the keyboard to this scope, whose Escape hides the
        // window; a field of the table keeps its own Escape. It holds the keys from the start, and
        // the page keys it gets move the table.
        FocusScope {
            id: key_scope
            objectName: "key_scope"
            anchors.fill: parent
            focus: true
            Keys.onEscapePressed: (event) => {
                event.accepted = true
                root.hide_requested()
            }
            Keys.onPressed: (event) => { event.accepted = table.page_key(event) }
            MouseArea {
                anchors.fill: parent
                onPressed: (mouse) => {
                    key_scope.forceActiveFocus(Qt.MouseFocusReason)
                    mouse.accepted = false
                }
            }
        }

        Item {
            id: toolbar
            objectName: "toolbar"
            width: main_column.width
            height: Math.max(clear_button.implicitHeight, import_button.implicitHeight,
                             export_button.implicitHeight) + 5

            // Inside 5 px on either side: the label cell takes 70 % and the gap before "Export" 1 %
            // of that width at every size; the buttons share what is left.
            readonly property real inner_width: width - 10
            readonly property real label_width: 0.7 * inner_width
            readonly property real gap_width: 0.01 * inner_width
            readonly property real spare: Math.max(0, inner_width - label_width - gap_width
                                                   - clear_button.implicitWidth - import_button.implicitWidth
                                                   - export_button.implicitWidth) / 3
            readonly property real cell_height: height - 5

            AppButton {
                id: clear_button
                objectName: "clear_button"
                x: 5
                width: implicitWidth + toolbar.spare
                height: toolbar.cell_height
                text: "Clear"
                onClicked: root.open_clear_confirmation()
            }
            Item {
                id: filter_cell
                objectName: "filter_cell"
                x: clear_button.x + clear_button.width
                width: toolbar.label_width
                height: toolbar.cell_height
                clip: true
                Text {
                    objectName: "filter_label"
                    x: 10
                    y: (toolbar.cell_height - height) / 2
                    width: Math.max(0, filter_cell.width - 20)
                    height: Math.ceil(implicitHeight)
                    text: root.track_filter !== "" ? "Filtered: " + root.track_filter : "All tracks"
                    textFormat: Text.PlainText
                    color: root.track_filter !== "" ? "#ffaa3c" : "#969696"
                    font.pixelSize: 13
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            AppButton {
                id: import_button
                objectName: "import_button"
                x: filter_cell.x + filter_cell.width
                width: implicitWidth + toolbar.spare
                height: toolbar.cell_height
                text: "Import"
                onClicked: root.import_cue_list()
            }
            Item {
                id: toolbar_gap
                objectName: "toolbar_gap"
                x: import_button.x + import_button.width
                width: toolbar.gap_width
                height: toolbar.cell_height
            }
            AppButton {
                id: export_button
                objectName: "export_button"
                x: toolbar_gap.x + toolbar_gap.width
                width: implicitWidth + toolbar.spare
                height: toolbar.cell_height
                text: "Export"
                onClicked: root.export_cue_list()
            }
        }

        CueTable {
            id: table
            objectName: "table"
            y: toolbar.height
            width: main_column.width
            height: Math.max(0, main_column.height - toolbar.height)
            rows: root.cue_rows !== null ? root.cue_rows : []
            show_tracks: root.track_filter === ""
            highlighted_cue: root.highlighted_cue
            onLabel_edited: (track, id, text) => root.rename_cue(track, id, text)
            onBeat_edited: (track, id, text) => root.set_cue_beat(track, id, text)
            onTimecode_edited: (track, id, text) => root.set_cue_timecode(track, id, text)
            onEdit_script_clicked: (track, id, label) => root.edit_cue_script(track, id, label)
            onBeat_sync_toggled: (track, id, state) => root.set_cue_beat_sync(track, id, state)
            onDelete_clicked: (track, id) => root.delete_cue(track, id)
        }
    }

    Component {
        id: confirm_component
        ConfirmPopup {
            onConfirmed: root.clear_cue_list()
        }
    }
}
