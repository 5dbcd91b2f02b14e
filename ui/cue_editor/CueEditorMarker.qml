import QtQuick

// One cue's line on the detail view with its label. A press selects the cue; a drag starts at the
// first move (so a click rewrites nothing) and reports move_cue at the release; a press the
// window system cancels puts the row back where it was.
MouseArea {
    id: zone

    required property var model
    // The cue's row in the editor's marker list (the view shows some of them).
    readonly property int index: model.source_row
    readonly property string label: model.label
    readonly property int cue_id: model.id
    readonly property real time: model.time
    readonly property bool beat_sync: model.beat_sync
    property var editor_root: null
    property real wave_height: 0

    readonly property bool selected: editor_root !== null && cue_id === editor_root.selected_cue_id
    readonly property real line_width: selected || containsMouse ? 3 : 2
    readonly property color marker_color: selected ? "#ffd25a" : "#f5a623"
    property bool dragging: false
    property real press_time: 0
    // The label's place among the others (CueEditorContent.place_labels); a dragged label stays
    // where it was taken from until the drop lays them out again.
    readonly property real label_x: 9
    readonly property real label_width: label_text.implicitWidth + 10
    readonly property var label_place: editor_root ? editor_root.label_places[cue_id] : undefined
    readonly property bool label_shown: label_place === undefined || label_place.shown
    onXChanged: if (editor_root && !dragging) editor_root.relayout_labels()
    onLabelChanged: if (editor_root) editor_root.relayout_labels()
    onDraggingChanged: if (editor_root && !dragging) editor_root.relayout_labels()

    x: editor_root ? editor_root.time_to_view_x(time) - 7 : 0
    // Off the view (label included) nothing is drawn.
    visible: editor_root !== null && x + 9 + (label_shown ? label_box.width : 0) >= 0 && x <= editor_root.view_width
    width: 14
    height: wave_height
    hoverEnabled: true
    acceptedButtons: Qt.LeftButton
    cursorShape: Qt.SizeHorCursor

    function end_drag() {
        dragging = false
        editor_root.dragged_marker = -1
    }

    onPressed: (mouse) => {
        editor_root.selected_cue_id = cue_id
        editor_root.drag_grab_offset = mouse.x - 7
        press_time = time
        dragging = false
    }
    onPositionChanged: (mouse) => {
        if (!pressed)
            return
        const p = mouse.x + x
        if (!dragging) {
            dragging = true
            editor_root.dragged_marker_row = { label: label, id: cue_id, time: press_time, beat_sync: beat_sync }
            editor_root.dragged_marker = index
        }
        editor_root.drag_x = p - editor_root.drag_grab_offset
        editor_root.move_dragged_marker(index, editor_root.dragged_marker_row, editor_root.drag_x)
    }
    onReleased: {
        if (!dragging)
            return
        const moved_id = cue_id
        const moved_time = time
        end_drag()
        editor_root.move_cue(moved_id, moved_time)
    }
    onCanceled: {
        if (!dragging)
            return
        end_drag()
        if (editor_root.cue_markers)
            editor_root.cue_markers.set_row_time(index, press_time)
    }

    Rectangle {
        x: (14 - zone.line_width) / 2
        width: zone.line_width
        height: zone.wave_height
        color: zone.marker_color
    }
    // Drawn on the view's label layer, above every marker's line, so no line crosses a label.
    Rectangle {
        id: label_box
        parent: zone.editor_root ? zone.editor_root.marker_label_layer : zone
        x: zone.x + zone.label_x
        y: 4 + (zone.label_place ? zone.label_place.row * 20 : 0)
        visible: zone.visible && zone.label_shown
        width: label_text.width + 10
        height: 18
        radius: 1
        color: zone.marker_color
        Text {
            id: label_text
            x: 5
            height: 18
            text: zone.label
            textFormat: Text.PlainText
            color: "#000000"
            font.pixelSize: 11
            font.weight: 600
            verticalAlignment: Text.AlignVCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: zone.label
        }
    }
}
