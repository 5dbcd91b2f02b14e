import QtQuick
import QtQuick.Layouts
import Nembra.Ui
import "CueEditorMath.js" as M

// The Cue Editor's content: header with the "Link" chooser and the zoom buttons, the overview
// strip, the ruler over the zoomable detail view with its cue markers, and the cue table. It keeps
// no cues: the program fills cue_markers and cue_rows and handles the signals.
Item {
    id: root

    property var bridge: null
    // Answers snap_time(time, snap) for a dragged marker; without it a drag stands at 0.
    property var editor: null
    property var waveform_bank: null
    property var cue_markers: null
    property var cue_rows: null
    property int selected_cue_id: -1
    property int linked_deck: 0
    property real playhead_time: -1.0
    property string track_name: ""
    property string track_detail: ""
    property real fps: 30.0
    property real duration: 0.0
    property var overview_image: undefined

    readonly property real wave_width: view_width
    readonly property real wave_height: detail.height
    readonly property real zoom_ratio: M.zoom_ratio(zoom, duration, view_width)
    readonly property real center_time: M.center_time(scroll_x, view_width, zoom)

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
    // Escape: the window's close path.
    signal close_requested()

    // The view state.
    property real scroll_x: 0
    property real zoom: 20
    readonly property real view_width: Math.max(0, width - 24)
    // The latest cue (a dragged one counts from where it was pressed too, so the range does not
    // shrink under the pointer) and the range the view covers: the track, on to that cue.
    property real last_cue_time: 0
    readonly property real cue_end: Math.max(last_cue_time, dragged_marker >= 0 && dragged_marker_row
                                             ? dragged_marker_row.time : 0)
    readonly property real span: M.span(duration, cue_end)
    readonly property real min_zoom: M.min_zoom(view_width, span)
    readonly property real content_width: M.max_time(span) * zoom
    property bool fit_pending: false
    property real last_min_zoom: 0
    readonly property var tick_range: M.ticks(scroll_x, zoom, view_width, span)
    readonly property bool playhead_visible: linked_deck >= 1 && playhead_time >= 0
                                             && playhead_time <= M.max_time(span)
    // The playhead as drawn. The refresh tick moves playhead_time every 30 ms or so: the line
    // glides from where it stands to each new time over the gap since the one before, so it moves
    // with the screen's frames, not in the tick's steps; a jump, or a time after a pause, is
    // taken at once.
    property real shown_playhead: -1.0
    onPlayhead_timeChanged: {
        const now = Date.now()
        const gap = now - playhead_glide.last_set
        playhead_glide.last_set = now
        if (playhead_time < 0 || shown_playhead < 0 || gap > 200 || Math.abs(playhead_time - shown_playhead) > 1) {
            playhead_glide.stop()
            shown_playhead = playhead_time
            return
        }
        playhead_glide.from = shown_playhead
        playhead_glide.to = playhead_time
        playhead_glide.started = now
        playhead_glide.span = Math.max(gap, 1)
        if (!playhead_glide.running)
            playhead_glide.start()
    }
    Timer {
        id: playhead_glide
        objectName: "playhead_glide"
        interval: 16
        repeat: true
        property real from: 0
        property real to: 0
        property double started: 0
        property double span: 30
        property double last_set: 0
        onTriggered: {
            const f = Math.min(1, (Date.now() - started) / span)
            root.shown_playhead = f >= 1 ? to : from + (to - from) * f
            if (f >= 1)
                stop()
        }
    }
    // The marker drag: the row, a copy taken at the press, the line's x in the detail view.
    property int dragged_marker: -1
    property var dragged_marker_row: null
    property real drag_x: 0
    property real drag_grab_offset: 0
    readonly property bool auto_scroll_active: dragged_marker >= 0 && (drag_x < 40 || drag_x > view_width - 40)
    property bool in_view_changed: false

    // Where each marker's label is drawn (cue id -> { row, shown }): labels that would overlap go
    // to a lower row, or are left out, never drawn one over another.
    readonly property int label_rows: Math.max(1, Math.min(3, Math.floor((detail.height - 8) / 40)))
    property var label_places: ({})
    readonly property alias marker_label_layer: marker_label_layer
    // Many markers move at once (a scroll, a zoom): they are laid out once, after the moves.
    function relayout_labels() {
        if (!label_timer.running)
            label_timer.start()
    }
    Timer {
        id: label_timer
        interval: 0
        onTriggered: root.place_labels()
    }
    function place_labels() {
        const labels = []
        for (let i = 0; i < detail_markers.count; ++i) {
            const m = detail_markers.itemAt(i)
            if (m)
                labels.push({ id: m.cue_id, x: m.x + m.label_x, w: m.label_width })
        }
        label_places = M.place_labels(labels, label_rows, 4)
    }
    onLabel_rowsChanged: relayout_labels()

    function time_to_view_x(t) {
        return zoom * t - scroll_x
    }

    function set_scroll(x) {
        scroll_x = M.clamp_scroll(x, view_width, span_now(), zoom)
        if (in_view_changed)
            return
        in_view_changed = true
        view_changed()
        in_view_changed = false
    }

    function center_on_time(t) {
        set_scroll(zoom * t - view_width * 0.5)
    }

    // The span as it stands, for handlers that may run before its binding has caught up.
    function span_now() {
        return M.span(duration, cue_end)
    }

    function zoom_at(anchor, factor) {
        const next = M.zoom_at(anchor, factor, zoom, scroll_x, view_width, span_now())
        if (next === null)
            return
        zoom = next.zoom
        set_scroll(next.scroll)
    }

    function fit_view() {
        if (!(duration > 0))
            return
        if (view_width <= 0) {
            fit_pending = true
            return
        }
        fit_pending = false
        zoom = view_width / M.max_time(span_now())
        last_min_zoom = zoom
        set_scroll(0)
    }

    function move_dragged_marker(row, marker, x) {
        const t = (x + scroll_x) / zoom
        const snapped = editor ? editor.snap_time(t, marker.beat_sync) : 0
        if (cue_markers)
            cue_markers.set_row_time(row, M.clamp_drag_time(snapped, span_now()))
    }

    function auto_scroll_step() {
        set_scroll(scroll_x + M.auto_scroll_delta(drag_x, view_width))
        if (dragged_marker >= 0)
            move_dragged_marker(dragged_marker, dragged_marker_row, drag_x)
    }

    Keys.onEscapePressed: (event) => {
        event.accepted = true
        root.close_requested()
    }

    onDurationChanged: fit_view()
    // A cue past the end widens the range and leaves zoom and scroll as they are; a narrower range
    // only pulls them back inside it.
    onSpanChanged: {
        if (!(duration > 0) || view_width <= 0)
            return
        const z = Math.max(zoom, M.min_zoom(view_width, span_now()))
        if (z !== zoom || scroll_x > M.max_scroll(view_width, span_now(), z)) {
            zoom = z
            set_scroll(scroll_x)
        }
    }
    function update_last_cue_time() {
        // The program's marker model keeps its latest time; a plain list model is read through.
        last_cue_time = cue_markers && cue_markers.last_time !== undefined ? cue_markers.last_time
                                                                          : M.last_cue_time(cue_markers)
    }
    onCue_markersChanged: update_last_cue_time()
    Connections {
        target: root.cue_markers
        ignoreUnknownSignals: true
        function onDataChanged() { root.update_last_cue_time() }
        function onRowsInserted() { root.update_last_cue_time() }
        function onRowsRemoved() { root.update_last_cue_time() }
        function onModelReset() { root.update_last_cue_time() }
    }
    onView_widthChanged: {
        if (fit_pending || !(duration > 0) || last_min_zoom + 0.0001 >= zoom) {
            fit_view()
        } else {
            zoom = isNaN(zoom) ? min_zoom : Math.max(zoom, min_zoom)
            set_scroll(scroll_x)
        }
        last_min_zoom = min_zoom
    }

    Timer {
        objectName: "auto_scroll_timer"
        interval: 16
        repeat: true
        running: root.auto_scroll_active
        onTriggered: root.auto_scroll_step()
    }

    Rectangle {
        anchors.fill: parent
        color: "#181818"

        // A press that no control takes gives the keyboard to this scope; Escape reaches the
        // content's handler from here and from any control that leaves it unhandled.
        FocusScope {
            id: key_scope
            objectName: "key_scope"
            anchors.fill: parent
            focus: true
            MouseArea {
                anchors.fill: parent
                onPressed: (mouse) => {
                    key_scope.forceActiveFocus(Qt.MouseFocusReason)
                    mouse.accepted = false
                }
            }
        }

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 12
            spacing: 10

            // Header: the track on the left, the link toolbar on the right.
            RowLayout {
                objectName: "header"
                Layout.fillWidth: true
                spacing: 12
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.minimumWidth: 0
                    spacing: 4
                    Text {
                        objectName: "track_detail"
                        Layout.fillWidth: true
                        text: root.track_detail
                        textFormat: Text.PlainText
                        color: "#aaaaaa"
                        font.pixelSize: 14
                        elide: Text.ElideRight
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Text {
                        objectName: "track_name"
                        Layout.fillWidth: true
                        text: root.track_name === "" ? "No track" : root.track_name
                        textFormat: Text.PlainText
                        color: "#ffffff"
                        font.pixelSize: 20
                        font.weight: 700
                        elide: Text.ElideRight
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
                RowLayout {
                    objectName: "toolbar"
                    Layout.fillWidth: false
                    Layout.preferredHeight: 30
                    Layout.alignment: Qt.AlignVCenter
                    spacing: 8
                    Text {
                        objectName: "link_label"
                        Layout.preferredHeight: 30
                        text: "Link"
                        color: "#aaaaaa"
                        font.pixelSize: 14
                        verticalAlignment: Text.AlignVCenter
                        Accessible.role: Accessible.StaticText
                        Accessible.name: "Link"
                        HoverTooltip {
                            anchors.fill: parent
                            text: "Link to a deck: shows its playhead over the waveform and follows whatever track it has loaded."
                        }
                    }
                    OptionGroup {
                        objectName: "deck_chooser"
                        Layout.fillWidth: false
                        Layout.preferredHeight: 30
                        Layout.maximumHeight: 30
                        min_option_width: 30
                        options: M.deck_options(root.bridge ? root.bridge.deck_count : 4)
                        value: root.linked_deck
                        onSelected: (v) => {
                            root.linked_deck = v
                            root.link_deck(v)
                        }
                    }
                    Item {
                        Layout.minimumWidth: 8
                        Layout.maximumWidth: 8
                    }
                    AppButton {
                        objectName: "zoom_in"
                        Layout.preferredWidth: 30
                        Layout.preferredHeight: 30
                        text: "+"
                        background: "#4a4a4a"
                        onClicked: root.zoom_at(root.view_width * 0.5, 1.5)
                    }
                    AppButton {
                        objectName: "zoom_out"
                        Layout.preferredWidth: 30
                        Layout.preferredHeight: 30
                        text: "-"
                        background: "#4a4a4a"
                        onClicked: root.zoom_at(root.view_width * 0.5, 0.6666667)
                    }
                    AppButton {
                        objectName: "fit"
                        Layout.preferredWidth: 30
                        Layout.preferredHeight: 30
                        text: ""
                        icon: "qrc:/qt/qml/Nembra/Ui/icons/refresh.svg"
                        background: "#4a4a4a"
                        onClicked: root.fit_view()
                    }
                }
            }

            // The whole track.
            Rectangle {
                id: overview
                objectName: "overview"
                Layout.fillWidth: true
                Layout.minimumHeight: 31
                Layout.maximumHeight: 31
                color: "#0e0e0e"
                border.width: 1
                border.color: "#323232"
                clip: true
                // The track's part of the strip.
                ImageItem {
                    objectName: "overview_image"
                    width: root.view_width * M.max_time(root.duration) / M.max_time(root.span)
                    height: 31
                    image: root.overview_image
                    Accessible.role: Accessible.Graphic
                }
                // A tick a pixel wide each: of a pixel's ticks the top two cover the others.
                Repeater {
                    objectName: "overview_ticks"
                    model: CuesInView {
                        source: root.cue_markers
                        range: Qt.point(-Infinity, Infinity)
                        bucket: root.view_width > 0 ? M.max_time(root.span) / root.view_width : 0
                        per_bucket: 2
                    }
                    Rectangle {
                        required property var model
                        x: M.overview_x(model.time, root.span, root.view_width)
                        y: 24
                        width: 1
                        height: 7
                        color: model.id === root.selected_cue_id ? "#ffd25a" : "#f5a623"
                    }
                }
                Rectangle {
                    objectName: "overview_playhead"
                    visible: root.playhead_visible
                    x: M.overview_playhead_x(root.shown_playhead, root.span, root.view_width)
                    width: 2
                    height: 31
                    color: "#ffffff"
                }
                Rectangle {
                    objectName: "viewport_box"
                    x: root.view_width * root.scroll_x / root.content_width
                    width: Math.max(6, root.view_width * root.view_width / root.content_width)
                    height: 31
                    color: "#19ffffff"
                    border.width: 1
                    border.color: "#7fffffff"
                }
                MouseArea {
                    objectName: "overview_area"
                    anchors.fill: parent
                    acceptedButtons: Qt.LeftButton
                    function scrub(x) {
                        root.center_on_time(M.max_time(root.span) * x / Math.max(root.view_width, 1))
                    }
                    onPressed: (mouse) => scrub(mouse.x)
                    onPositionChanged: (mouse) => scrub(mouse.x)
                }
            }

            // The ruler over the detail view.
            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumHeight: 162
                spacing: 0
                Rectangle {
                    objectName: "ruler"
                    Layout.fillWidth: true
                    Layout.minimumHeight: 22
                    Layout.maximumHeight: 22
                    color: "#1e1e1e"
                    clip: true
                    Repeater {
                        model: root.tick_range.count
                        Rectangle {
                            required property int index
                            readonly property real tick_time: (root.tick_range.first + index) * root.tick_range.interval
                            x: root.time_to_view_x(tick_time)
                            width: 1
                            height: 22
                            color: "#505050"
                            Text {
                                x: 4
                                height: 22
                                text: M.tick_label(parent.tick_time)
                                color: "#a0a0a0"
                                font.pixelSize: 10
                                verticalAlignment: Text.AlignVCenter
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                            }
                        }
                    }
                }
                Rectangle {
                    id: detail
                    objectName: "detail"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.minimumHeight: 140
                    color: "#0a0a0a"
                    clip: true

                    property var view: null
                    property real pan_start_scroll: 0
                    property real pressed_x: 0

                    function make_view() {
                        if (view) {
                            view.destroy()
                            view = null
                        }
                        if (!root.waveform_bank)
                            return
                        view = Qt.createQmlObject("import Nembra.Waveform\nGlowWaveform { anchors.fill: parent; deck: 0; ease: false; overlay: false }",
                                                  wave_host, "CueEditorWaveform")
                        view.position = Qt.binding(() => root.center_time)
                        view.zoom = Qt.binding(() => Math.max(root.zoom_ratio, 0.01))
                        view.bank = root.waveform_bank
                    }
                    Component.onCompleted: make_view()
                    Connections {
                        target: root
                        function onWaveform_bankChanged() { detail.make_view() }
                    }

                    // The detail waveform, made once the bank is known, under everything else here.
                    Item {
                        id: wave_host
                        anchors.fill: parent
                    }

                    MouseArea {
                        objectName: "detail_area"
                        anchors.fill: parent
                        acceptedButtons: Qt.LeftButton | Qt.RightButton
                        onPressed: (mouse) => {
                            key_scope.forceActiveFocus(Qt.MouseFocusReason)
                            if (mouse.button === Qt.RightButton)
                                return
                            detail.pan_start_scroll = root.scroll_x
                            detail.pressed_x = mouse.x
                        }
                        onPositionChanged: (mouse) => {
                            if (pressedButtons & Qt.LeftButton)
                                root.set_scroll(detail.pan_start_scroll + detail.pressed_x - mouse.x)
                        }
                        // A right click adds a cue where it is released, inside the view only.
                        onClicked: (mouse) => {
                            if (mouse.button === Qt.LeftButton)
                                root.selected_cue_id = -1
                            else if (mouse.button === Qt.RightButton)
                                root.add_cue((mouse.x + root.scroll_x) / root.zoom)
                        }
                        onWheel: (wheel) => {
                            const dx = wheel.pixelDelta.x !== 0 ? wheel.pixelDelta.x : wheel.angleDelta.x
                            const dy = wheel.pixelDelta.y !== 0 ? wheel.pixelDelta.y : wheel.angleDelta.y
                            if (Math.abs(dy) >= Math.abs(dx))
                                root.zoom_at(wheel.x, M.wheel_factor(dy))
                            else
                                root.set_scroll(root.scroll_x - dx)
                            wheel.accepted = true
                        }
                    }

                    // Items for the markers near the view only (two view widths of labels to the
                    // left), one a pixel (the one on top), and for the one being dragged wherever
                    // it goes.
                    Repeater {
                        id: detail_markers
                        objectName: "detail_markers"
                        model: CuesInView {
                            source: root.cue_markers
                            range: root.zoom > 0 ? Qt.point((root.scroll_x - 2 * root.view_width) / root.zoom,
                                                            (root.scroll_x + root.view_width + 20) / root.zoom)
                                                 : Qt.point(0, -1)
                            bucket: root.zoom > 0 ? 1 / root.zoom : 0
                            per_bucket: 1
                            kept_row: root.dragged_marker
                        }
                        CueEditorMarker {
                            editor_root: root
                            wave_height: detail.height
                        }
                        onItemAdded: root.relayout_labels()
                        onItemRemoved: root.relayout_labels()
                    }
                    Item {
                        id: marker_label_layer
                        anchors.fill: parent
                    }

                    Rectangle {
                        objectName: "detail_playhead"
                        visible: root.playhead_visible
                        x: Math.max(0, root.time_to_view_x(root.shown_playhead) - 1)
                        width: 2
                        height: detail.height
                        color: "#ffffff"
                    }

                    HoverTooltip {
                        anchors.fill: parent
                        text: root.track_name === "" ? ""
                            : "**Right-click** to add a cue here.\n\nScroll to zoom, drag to pan, drag a cue line to move it."
                    }

                    // With no track the waveform's place offers one: a deck's, which then follows
                    // what the deck loads, or a Set List row's.
                    Rectangle {
                        id: pick_track
                        objectName: "pick_track"
                        visible: root.track_name === ""
                        anchors.centerIn: parent
                        width: Math.min(parent.width - 20, pick_column.implicitWidth + 32)
                        height: pick_column.implicitHeight + 24
                        radius: 4
                        color: "#1a1a1a"
                        border.width: 1
                        border.color: "#3c3c3c"
                        // The box is no part of the waveform: a press on it adds or moves nothing.
                        MouseArea {
                            anchors.fill: parent
                            acceptedButtons: Qt.LeftButton | Qt.RightButton
                        }
                        Column {
                            id: pick_column
                            x: 16
                            y: 12
                            width: pick_track.width - 32
                            spacing: 8
                            Text {
                                objectName: "pick_track_text"
                                width: parent.width
                                text: "No track to edit. Pick a deck: its track opens here, and so does each track it loads next."
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                color: "#dddddd"
                                font.pixelSize: 14
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                            }
                            OptionGroup {
                                objectName: "pick_track_decks"
                                height: 30
                                min_option_width: 70
                                options: M.deck_options(root.bridge ? root.bridge.deck_count : 4).slice(1)
                                    .map((o) => ({ label: "Deck " + o.label, value: o.value }))
                                value: root.linked_deck
                                onSelected: (v) => {
                                    root.linked_deck = v
                                    root.link_deck(v)
                                }
                            }
                            Text {
                                objectName: "pick_track_setlist"
                                width: parent.width
                                text: "Or right-click a Set List row and choose \u201cOpen in Cue Editor\u201d."
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                color: "#aaaaaa"
                                font.pixelSize: 13
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                            }
                        }
                    }
                }
            }

            // The cue table.
            Item {
                Layout.fillWidth: true
                Layout.minimumHeight: 240
                Layout.maximumHeight: 240
                clip: true
                CueTable {
                    id: table
                    objectName: "cue_table"
                    width: root.view_width
                    height: 240
                    rows: root.cue_rows ? root.cue_rows : []
                    selectable: true
                    onSelected_cueChanged: root.selected_cue_id = selected_cue
                    onBeat_edited: (track, cue_id, text) => root.set_cue_beat(track, cue_id, text)
                    onBeat_sync_toggled: (track, cue_id, state) => root.set_cue_beat_sync(track, cue_id, state)
                    onCue_selected: (cue_id) => root.scroll_view(cue_id)
                    onDelete_clicked: (track, cue_id) => root.delete_cue(track, cue_id)
                    onEdit_script_clicked: (track, cue_id, label) => root.edit_cue_script(track, cue_id, label)
                    onLabel_edited: (track, cue_id, text) => root.rename_cue(track, cue_id, text)
                    onTimecode_edited: (track, cue_id, text) => root.set_cue_timecode(track, cue_id, text)
                }
                // Shared both ways: the table writes it, markers and the program do too.
                Binding {
                    target: table
                    property: "selected_cue"
                    value: root.selected_cue_id
                }
            }
        }
    }
}
