import QtQuick
import QtQuick.Layouts
import Nembra.Ui
import "MonitorMath.js" as MonitorMath

// One deck read from across the room: its waveform with the cue marks in a black frame whose red
// border follows the fader, and beside it a panel, green while the deck is live, with the beat,
// tempo, timecode, title, artist and setlist time.
Rectangle {
    id: root

    property var bridge: null
    property int deck_number: 0
    property bool show_progress_strip: false

    readonly property alias values: row_values
    readonly property real s: WidgetMath.window_scale(Window.window)
    readonly property var boxes: MonitorMath.card_boxes(width, height)
    readonly property real waveform_width: waveform.width
    readonly property real waveform_height: waveform.height
    readonly property bool live: MonitorMath.live_coloured(row_values.live_deck, deck_number)

    DeckRowValues {
        id: row_values
        bridge: root.bridge
        deck_number: root.deck_number
        waveform_box: Qt.size(root.waveform_width, root.waveform_height)
    }

    // The card's grey shows only in the margins around its content row, whose waveform frame and
    // panel are opaque: a ring as wide as the wider margin paints those, not the whole card again
    // under the row (a software renderer fills every pixel it is given).
    color: "transparent"
    border.color: "#1e1e1e"
    border.width: Math.ceil(Math.max(boxes.row.x, boxes.row.y)) + 1

    Item {
        id: content_row
        x: root.boxes.row.x
        y: root.boxes.row.y
        width: root.boxes.row.width
        height: root.boxes.row.height

        DeckWaveformCell {
            id: waveform
            objectName: "waveform_frame"
            width: root.boxes.column_width
            height: content_row.height
            bridge: root.bridge
            deck_number: root.deck_number
            image: row_values.waveform_image
            cue_rows: row_values.cue_rows
        }
        // The cue marks place themselves by the view's window: the card passes it on to the row.
        Connections {
            target: waveform.view
            function onViewWindowChanged() {
                if (row_values.row)
                    row_values.row.waveform_view = waveform.view.viewWindow
            }
        }
        Rectangle {
            objectName: "waveform_border"
            anchors.fill: waveform
            color: "transparent"
            border.width: 1
            border.color: Qt.rgba(1, 80 / 255, 80 / 255, DeckPanelMath.border_alpha(MonitorMath.border_level(row_values.fader_level)) / 255)
        }
        Rectangle {
            id: panel
            objectName: "info_panel"
            x: root.boxes.panel_x
            width: root.boxes.panel_width
            height: content_row.height
            color: root.live ? "#3c5f3c" : "#323232"
            clip: true

            ColumnLayout {
                id: panel_column
                readonly property var insets: MonitorMath.panel_insets(root.s)
                // The rows' spacing gives way before the title and artist do.
                readonly property real fixed_height: (strip.visible ? strip.Layout.preferredHeight : 0)
                                                     + beat_row.Layout.preferredHeight + setlist_text.implicitHeight
                readonly property real gap: MonitorMath.panel_spacing(root.s, panel.height - fixed_height - title_block.need,
                                                                      strip.visible ? 4 : 3)
                x: insets.left
                y: gap
                width: Math.max(0, panel.width - insets.left - insets.right)
                height: Math.max(0, panel.height - gap)
                spacing: gap

                DeckOverviewStrip {
                    id: strip
                    objectName: "progress_strip"
                    visible: root.show_progress_strip
                    Layout.fillWidth: true
                    Layout.minimumWidth: 0
                    Layout.preferredHeight: 22 * root.s
                    image: row_values.overview_image
                    progress: MonitorMath.played_fraction(row_values.progress)
                }
                // The beat lamps at the left, the timecode at the right and the tempo midway between,
                // a gap from each. Placed by hand: a row layout in a window hidden while its texts
                // change keeps stale widths.
                Item {
                    id: beat_row
                    objectName: "beat_row"
                    Layout.fillWidth: true
                    Layout.minimumWidth: 0
                    Layout.preferredHeight: Math.max(10, bpm_text.implicitHeight, timecode_text.implicitHeight)
                    readonly property real lamps_width: 120 * root.s
                    readonly property real gap: MonitorMath.beat_gap(root.s)

                    BeatIndicator {
                        objectName: "beat_indicator"
                        width: beat_row.lamps_width
                        beat: row_values.beat
                        // The downbeat's fade steps with the refresh, drawing no frames between.
                        clock: row_values.clock
                    }
                    Text {
                        id: bpm_text
                        objectName: "bpm"
                        readonly property real natural_width: Math.ceil(bpm_metrics.advanceWidth)
                        readonly property real start: beat_row.lamps_width + beat_row.gap
                        x: start + Math.max(0, timecode_text.x - beat_row.gap - start - natural_width) / 2
                        width: natural_width
                        text: MonitorMath.tempo_text(row_values.bpm)
                        textFormat: Text.PlainText
                        font.pixelSize: 24 * root.s
                        color: "#d2d2d2"
                        Accessible.name: text
                        TextMetrics {
                            id: bpm_metrics
                            font: bpm_text.font
                            text: bpm_text.text
                        }
                    }
                    // The timecode keeps its whole text: in a narrow panel its digits get smaller.
                    Text {
                        id: timecode_text
                        objectName: "timecode"
                        readonly property real full_size: 25 * root.s
                        readonly property real room: beat_row.width - beat_row.lamps_width - bpm_text.natural_width
                                                     - 2 * beat_row.gap
                        readonly property real share: MonitorMath.fit_share(room, full_width.advanceWidth)
                        x: beat_row.width - width
                        width: Math.ceil(shown_width.advanceWidth)
                        text: row_values.timecode
                        textFormat: Text.PlainText
                        font.family: "7-Segment"
                        font.pixelSize: Math.max(1, Math.floor(full_size * share))
                        color: "#c8c8c8"
                        Accessible.name: text
                        TextMetrics {
                            id: full_width
                            font.family: "7-Segment"
                            font.pixelSize: timecode_text.full_size
                            text: timecode_text.text
                        }
                        TextMetrics {
                            id: shown_width
                            font: timecode_text.font
                            text: timecode_text.text
                        }
                    }
                }
                // The title from the top, the artist on the bottom. Where both do not fit wrapped,
                // they are set smaller together; what still does not fit ends in an ellipsis, the
                // artist always keeping a line.
                Item {
                    id: title_block
                    objectName: "title_block"
                    readonly property real full_size: 18 * root.s
                    readonly property real need: title_measure.implicitHeight + artist_measure.implicitHeight
                    readonly property real font_size: Math.max(1, Math.floor(full_size * MonitorMath.title_scale(height, need)))
                    readonly property real rows: (height + 0.5) / Math.max(1, Math.ceil(line_metrics.height))
                    Layout.fillWidth: true
                    Layout.minimumWidth: 0
                    Layout.fillHeight: true
                    Layout.minimumHeight: 0
                    Layout.preferredHeight: need
                    clip: true
                    FontMetrics {
                        id: line_metrics
                        font: title_text.font
                    }
                    Text {
                        id: title_measure
                        visible: false
                        width: panel_column.width
                        text: title_text.text
                        textFormat: Text.PlainText
                        font.pixelSize: title_block.full_size
                        wrapMode: Text.WordWrap
                    }
                    Text {
                        id: artist_measure
                        visible: false
                        width: panel_column.width
                        text: artist_text.text
                        textFormat: Text.PlainText
                        font.pixelSize: title_block.full_size
                        wrapMode: Text.WordWrap
                    }
                    Text {
                        id: title_text
                        objectName: "title"
                        width: title_block.width
                        text: "Track: " + row_values.title
                        textFormat: Text.PlainText
                        font.pixelSize: title_block.font_size
                        color: Theme.text_color
                        wrapMode: Text.WordWrap
                        maximumLineCount: MonitorMath.title_lines(title_block.rows)
                        elide: Text.ElideRight
                        Accessible.name: text
                    }
                    Text {
                        id: artist_text
                        objectName: "artist"
                        width: title_block.width
                        y: Math.max(title_text.height, title_block.height - height)
                        text: "Artist: " + row_values.artist
                        textFormat: Text.PlainText
                        font.pixelSize: title_block.font_size
                        color: Theme.text_color
                        wrapMode: Text.WordWrap
                        maximumLineCount: MonitorMath.artist_lines(title_block.rows, title_text.lineCount)
                        elide: Text.ElideRight
                        Accessible.name: text
                    }
                }
                Text {
                    id: setlist_text
                    objectName: "setlist_time"
                    Layout.fillWidth: true
                    Layout.minimumWidth: 0
                    Layout.preferredHeight: implicitHeight
                    text: row_values.setlist_time
                    textFormat: Text.PlainText
                    font.family: "7-Segment"
                    font.pixelSize: 20 * root.s
                    color: Theme.text_color
                    horizontalAlignment: Text.AlignRight
                    Accessible.name: text
                }
            }
        }
    }
}
