import QtQuick
import QtQuick.Layouts
import Nembra.Ui
import "DeckPanelMath.js" as DeckPanelMath

// A deck in little room: the beat lamps, the deck number beside the overview, and under it the
// title and artist beside (or, when narrow, above) the running timecode and tempo. The title block
// gives way first.
Item {
    id: root

    property var bridge: null
    property int deck_number: 0
    readonly property alias values: row_values
    readonly property real s: WidgetMath.window_scale(Window.window)
    readonly property string tooltip_text: row_values.title + "\n" + row_values.artist
    readonly property real played_width: overview.width * Math.max(0, Math.min(1, row_values.progress || 0))

    DeckRowValues {
        id: row_values
        bridge: root.bridge
        deck_number: root.deck_number
    }

    // The title and artist keep the row beside the time while the titles get a readable width
    // there; narrower, they take the whole width and the timecode and tempo go under them.
    readonly property real inner_width: width - 20
    readonly property bool time_beside: DeckPanelMath.compact_time_beside(inner_width, time_block.natural_width,
                                                                          prefix_metrics.width, s)
    // Under the titles, timecode and tempo share a line while both fit on it.
    readonly property bool time_in_line: !time_beside
                                         && timecode.implicitWidth + 10 + tempo.implicitWidth <= inner_width

    implicitWidth: column.implicitWidth + 20
    implicitHeight: column.implicitHeight + 20
    readonly property real minimum_width: 20 + Math.max(beat_lamps.Layout.minimumWidth,
                                                        number_text.implicitWidth + 10,
                                                        time_block.Layout.minimumWidth + 10)
    readonly property real minimum_height: 20 + 20 + beat_lamps.implicitHeight + header.Layout.minimumHeight
                                           + footer.implicitHeight

    TextMetrics {
        id: prefix_metrics
        text: "Artist: "
        font.pixelSize: 18 * root.s
    }

    ColumnLayout {
        id: column
        x: 10
        y: 10
        width: root.width - 20
        height: root.height - 20
        spacing: 10

        BeatIndicator {
            id: beat_lamps
            objectName: "beat_lamps"
            Layout.fillWidth: true
            beat: row_values.beat
        }
        // The overview takes the height the texts leave, so no gap opens above the titles.
        RowLayout {
            id: header
            Layout.fillWidth: true
            Layout.minimumHeight: Math.max(40, Math.ceil(number_text.implicitHeight))
            Layout.preferredHeight: Layout.minimumHeight
            Layout.fillHeight: true
            spacing: 10
            Text {
                id: number_text
                objectName: "deck_number"
                Layout.fillHeight: true
                text: String(root.deck_number)
                textFormat: Text.PlainText
                font.pixelSize: 16
                color: Theme.text_color
                verticalAlignment: Text.AlignVCenter
                Accessible.name: text
            }
            DeckOverviewStrip {
                id: overview
                objectName: "overview"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumHeight: 40
                image: row_values.overview_image
                progress: row_values.progress
            }
        }
        GridLayout {
            id: footer
            Layout.fillWidth: true
            Layout.fillHeight: false
            columns: root.time_beside ? 2 : 1
            columnSpacing: 10
            rowSpacing: 10
            Item {
                id: title_block
                objectName: "title_block"
                Layout.fillWidth: true
                Layout.minimumWidth: 0
                Layout.alignment: Qt.AlignBottom
                implicitHeight: title_column.implicitHeight
                clip: true
                ColumnLayout {
                    id: title_column
                    width: title_block.width
                    spacing: 10
                    Text {
                        objectName: "title"
                        // A quiet sender is named first, as on the deck panels.
                        readonly property string note: row_values.row ? row_values.row.heard_note : ""
                        readonly property string hint: DeckPanelMath.source_hint(row_values.row, row_values.title)
                        Layout.fillWidth: true
                        text: note ? note + (row_values.title ? " \u2014 Title: " + row_values.title : "")
                                    : hint || "Title: " + row_values.title
                        opacity: hint ? 0.6 : 1
                        textFormat: Text.PlainText
                        font.pixelSize: 18 * root.s
                        color: Theme.text_color
                        elide: Text.ElideRight
                        Accessible.name: text
                    }
                    Text {
                        objectName: "artist"
                        Layout.fillWidth: true
                        text: "Artist: " + row_values.artist
                        textFormat: Text.PlainText
                        font.pixelSize: 18 * root.s
                        color: Theme.text_color
                        elide: Text.ElideRight
                        Accessible.name: text
                    }
                }
                HoverTooltip {
                    objectName: "tooltip_area"
                    anchors.fill: parent
                    text: root.tooltip_text
                    plain_text: true
                }
            }
            GridLayout {
                id: time_block
                objectName: "time_block"
                readonly property real natural_width: Math.ceil(Math.max(timecode.implicitWidth, tempo.implicitWidth))
                Layout.alignment: Qt.AlignBottom | Qt.AlignRight
                Layout.fillWidth: !root.time_beside
                Layout.minimumWidth: root.time_beside ? natural_width : 0
                columns: root.time_in_line ? 2 : 1
                columnSpacing: 10
                rowSpacing: 10
                Text {
                    id: timecode
                    objectName: "timecode"
                    Layout.alignment: root.time_in_line ? Qt.AlignLeft | Qt.AlignVCenter : Qt.AlignRight
                    Layout.maximumWidth: root.inner_width
                    text: row_values.timecode
                    textFormat: Text.PlainText
                    font.family: "7-Segment"
                    font.pixelSize: 20 * root.s
                    color: Theme.text_color
                    horizontalAlignment: Text.AlignRight
                    elide: Text.ElideRight
                    Accessible.name: text
                }
                DeckTempoText {
                    id: tempo
                    objectName: "tempo"
                    Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                    Layout.maximumWidth: root.inner_width
                    bpm: row_values.bpm
                    font.pixelSize: 18 * root.s
                    elide: Text.ElideRight
                }
            }
        }
    }
}
