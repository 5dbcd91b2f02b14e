import QtQuick
import Nembra.Ui

// The editable cue table of the Cue List and Cue Editor windows: a fixed header, one CueRowView per
// row of `rows` (40 px pitch) and an overlay scroll bar, faintly in view while rows are hidden.
// It stores nothing: every edit leaves as a signal carrying the cue's track and id, and the host
// refills `rows`.
//
// `rows` is a CueRowModel (refilled in place, so unchanged rows and an edit in progress survive), a
// ListModel with the same roles, or an array of objects with the same keys.
Item {
    id: root

    // What a table shows before its host binds `rows`.
    property var rows: [
        { beatgrid: "1.0", label: "Cue 1", timecode: "00:00:00:00", track: "", id: 0, time: 0, beat_sync: false },
        { beatgrid: "2.0", label: "Cue 2", timecode: "00:05:00:00", track: "", id: 0, time: 0, beat_sync: true },
        { beatgrid: "3.0", label: "Cue 3", timecode: "00:10:00:00", track: "", id: 0, time: 0, beat_sync: false }
    ]
    property bool selectable: false
    // Cues of several tracks: each row names its track before its label.
    property bool show_tracks: false
    property int selected_cue: -1
    // The cue the host marks (the one just recorded): drawn like a selected row, by id, so it
    // stays with its cue when rows move; no row when the cue is not listed.
    property int highlighted_cue: -1

    signal beat_edited(string track, int id, string text)
    signal beat_sync_toggled(string track, int id, bool state)
    signal cue_selected(int id)
    signal delete_clicked(string track, int id)
    signal edit_script_clicked(string track, int id, string label)
    signal label_edited(string track, int id, string text)
    signal timecode_edited(string track, int id, string text)

    readonly property real indent: selectable ? 40 : 0
    readonly property int row_count: list.count
    // The list's scroll offset (0 at the top, negative when scrolled down) and visible height.
    readonly property real scroll_y: -list.contentY
    readonly property real view_height: list.height

    function scroll_to(y) {
        list.contentY = -y
    }

    // PageDown / PageUp move the rows by a page of whole rows, Home / End to the first / last
    // row; true when `event` was one of those keys.
    function page_key(event) {
        return WidgetMath.page_key(event, list, scroll_bar)
    }

    function toggle_selection(id) {
        selected_cue = selected_cue === id ? -1 : id
        cue_selected(selected_cue)
    }

    // A click on the table outside the fields ends an edit in progress.
    activeFocusOnTab: false
    // The page keys reach the table from a row, and from a field that has no use for them.
    Keys.onPressed: (event) => { event.accepted = page_key(event) }

    Rectangle {
        objectName: "background"
        anchors.fill: parent
        color: "#282828"

        MouseArea {
            anchors.fill: parent
            onPressed: (mouse) => {
                root.forceActiveFocus(Qt.MouseFocusReason)
                mouse.accepted = false
            }
        }

        CueTableHeader {
            objectName: "header"
            width: root.width
            indent: root.indent
            show_tracks: root.show_tracks
        }

        // Rows are built for the visible part and a cache around it (building every row of a long
        // list up front takes seconds) and taken again for the rows that scroll in: a row leaving
        // the cache commits an edit in progress first.
        ListView {
            id: list
            objectName: "list"
            y: 40
            width: root.width
            height: Math.max(0, root.height - 40)
            contentWidth: root.width
            cacheBuffer: 120
            // The table has no keys of its own, and no current row that the list would keep alive.
            keyNavigationEnabled: false
            currentIndex: -1
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            reuseItems: true
            model: root.rows
            onMovementStarted: scroll_bar.recently_scrolled = true

            delegate: CueRowView {
                id: row_view
                required property int index
                required property var model
                // Arrays hand their rows over as modelData, item models as roles; a missing field
                // reads as empty.
                readonly property var cue: model.modelData !== undefined && model.modelData !== null
                                           && typeof model.modelData === "object" ? model.modelData : model
                readonly property string track: cue.track !== undefined ? String(cue.track) : ""
                readonly property string label: cue.label !== undefined ? String(cue.label) : ""
                readonly property int cue_id: cue.id !== undefined ? Number(cue.id) : 0

                // The cue a field's edit belongs to, taken when the edit starts: when a refill
                // moves another cue into this line meanwhile, the text still goes to the cue
                // it was typed for.
                property var edit_owner: null

                function owner() {
                    const o = edit_owner || { track: track, id: cue_id }
                    edit_owner = null
                    return o
                }

                x: (list.width - root.width) / 2
                width: root.width
                height: 40
                color: selected || cue_id === root.highlighted_cue ? "#4e3e1e" : "#323232"
                label_text: label
                track_text: root.show_tracks ? track : ""
                timecode_text: cue.timecode !== undefined ? String(cue.timecode) : ""
                beat_text: cue.beatgrid !== undefined ? String(cue.beatgrid) : ""
                beat_sync: cue.beat_sync === true
                selectable: root.selectable
                selected: root.selectable && cue_id === root.selected_cue

                onEdit_started: edit_owner = { track: track, id: cue_id }
                onLabel_edited: (text) => { const o = owner(); root.label_edited(o.track, o.id, text) }
                onTimecode_edited: (text) => { const o = owner(); root.timecode_edited(o.track, o.id, text) }
                onBeat_edited: (text) => { const o = owner(); root.beat_edited(o.track, o.id, text) }
                onBeat_sync_toggled: (state) => root.beat_sync_toggled(track, cue_id, state)
                onDelete_clicked: root.delete_clicked(track, cue_id)
                onEdit_script_clicked: root.edit_script_clicked(track, cue_id, label)
                onSelect_clicked: root.toggle_selection(cue_id)
                // The row that takes the focus scrolls into view.
                onFocus_entered: list.positionViewAtIndex(index, ListView.Contain)
                // Put aside for another cue: the text typed here goes to this one first, and the
                // keys leave with it. The list leaves a pooled row where it stood, shown: hidden,
                // it is no row an assistive tool reads out.
                ListView.onPooled: {
                    if (row_view.holds_focus())
                        root.forceActiveFocus(Qt.OtherFocusReason)
                    row_view.commit_edits()
                    edit_owner = null
                    row_view.visible = false
                }
                ListView.onReused: row_view.visible = true
            }
        }

        ScrollBar {
            id: scroll_bar
            objectName: "scroll_bar"
            y: 40
            width: root.width
            height: list.height
            view: list
            line: 40
            shown_at_rest: true
        }
    }
}
