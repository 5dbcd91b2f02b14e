import QtQuick
import Nembra.Ui

// The grid card's list of the deck's cues: a fixed "Label / Timecode / Beat" header over rows
// that scroll by drag and wheel, with the overlay scroll bar, which stays faintly in view while
// there are more rows than fit (a card often shows one or two). It only displays.
Rectangle {
    id: root

    // A CueRowModel (label, timecode, beatgrid, ...); null shows no rows.
    property var cue_rows: null

    readonly property int row_count: cue_rows ? cue_rows.count : 0

    // Timecode and beat columns as wide as their widest text and a margin each side, so numbers
    // are never cut; the label takes the rest and elides. Its header stays whole.
    function widest(key, header) {
        let w = cell_metrics.advanceWidth(header)
        if (cue_rows && cue_rows.revision >= 0)
            w = Math.max(w, cue_rows.widest_advance(key, cell_metrics.font))
        return Math.ceil(w) + 10
    }
    readonly property real timecode_width: widest("timecode", "Timecode")
    readonly property real beat_width: widest("beatgrid", "Beat")
    readonly property real label_minimum_width: Math.ceil(cell_metrics.advanceWidth("Label")) + 10
    readonly property real minimum_width: label_minimum_width + timecode_width + beat_width

    FontMetrics {
        id: cell_metrics
        font.pixelSize: 12  // the cells' text size
    }

    // The #282828 fill only below the rows in view (a pixel under the last, so rounding leaves no
    // gap): the header and the rows paint their own boxes.
    Rectangle {
        objectName: "fill_below_rows"
        readonly property real rows_bottom: list.y + Math.min(list.height, Math.max(0, list.contentHeight - list.contentY))
        y: Math.max(0, rows_bottom - 1)
        width: root.width
        height: Math.max(0, root.height - y)
        color: "#282828"
    }

    // Items only for the rows in view: a track can hold thousands of cues.
    ListView {
        id: list
        objectName: "cue_rows"
        y: 30
        width: root.width
        height: Math.max(0, root.height - 30)
        contentWidth: width
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        model: root.cue_rows
        delegate: DeckCueRow {
            required property var model
            width: list.width
            second_width: root.timecode_width
            third_width: root.beat_width
            label: model.label
            timecode: model.timecode
            beat: model.beatgrid
        }
    }
    DeckCueHeader {
        objectName: "cue_header"
        width: root.width
        second_width: root.timecode_width
        third_width: root.beat_width
    }
    ScrollBar {
        id: bar
        objectName: "scroll_bar"
        y: 30
        width: root.width
        height: list.height
        view: list
        line: 30
        shown_at_rest: true
    }
}
