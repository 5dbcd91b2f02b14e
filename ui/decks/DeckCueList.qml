import QtQuick
import Nembra.Ui

// The grid card's list of the deck's cues: a fixed "Label / Timecode / Beat" header over rows
// that scroll by drag and wheel, with the overlay scroll bar, which stays faintly in view while
// there are more rows than fit (a card often shows one or two). It only displays.
Rectangle {
    id: root

    // CueRow maps: label, timecode, beatgrid, ...
    property var cue_rows: []

    readonly property int row_count: cue_rows ? cue_rows.length : 0

    // Timecode and beat columns as wide as their widest text and a margin each side, so numbers
    // are never cut; the label takes the rest and elides. Its header stays whole.
    function widest(key, header) {
        let w = cell_metrics.advanceWidth(header)
        for (let i = 0; i < row_count; ++i) {
            const v = cue_rows[i][key]
            if (v !== undefined)
                w = Math.max(w, cell_metrics.advanceWidth(String(v)))
        }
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

    Flickable {
        id: list
        objectName: "cue_rows"
        y: 30
        width: root.width
        height: Math.max(0, root.height - 30)
        contentWidth: width
        contentHeight: root.row_count * 30
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Repeater {
            model: root.cue_rows
            DeckCueRow {
                required property var modelData
                required property int index
                y: index * 30
                width: list.width
                second_width: root.timecode_width
                third_width: root.beat_width
                label: modelData.label !== undefined ? String(modelData.label) : ""
                timecode: modelData.timecode !== undefined ? String(modelData.timecode) : ""
                beat: modelData.beatgrid !== undefined ? String(modelData.beatgrid) : ""
            }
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
