import QtQuick
import QtQuick.Layouts
import Nembra.Ui
import "DeckPanelMath.js" as DeckPanelMath

// A deck as one wide strip, in the stacked layout and in the pop-out deck windows: the badge as a
// narrow column; a header with title, timecode, setlist time, tempo and the sources; the beat
// lamps, the overview in tall windows, and the waveform with its buttons taking the rest.
Rectangle {
    id: root

    // The window's bridge; the panel reads its deck's row there and reports every action to it.
    property var bridge: null
    property int deck_number: 0

    // The window's own scale and height: each window sizes its panels on its own.
    readonly property real s: WidgetMath.window_scale(Window.window)
    readonly property real overview_height: DeckPanelMath.overview_height_b(WidgetMath.window_height(Window.window),
                                                                            row_values.shown_decks)
    readonly property real waveform_width: waveform_row.waveform_width
    readonly property real waveform_height: waveform_row.waveform_height
    readonly property alias values: row_values
    readonly property real beat_row_height: Math.min(10 + 5, 35 * s)
    readonly property real overview_row_height: overview_height > 0 ? overview_height + 10 : 0
    // A start time's width and its gap to the timecode, whether or not the deck has one now, so
    // the header keeps its arrangement when one arrives.
    readonly property real setlist_width: Math.ceil(setlist_metrics.width) + 10
    // Inside the header's border and side paddings, beside the badge.
    readonly property real header_inner_width: width - width * 0.1 - 4 - 20
    readonly property real title_beside_width: header_inner_width - timecode_block.implicitWidth - setlist_width
                                               - 110 * s - 200 - 4 * 10
    // A title that would be cut beside timecode, start time, tempo and sources gets the header's
    // first line beside the sources, and the others the second, so it is never squeezed to a few
    // letters; a strip too low for two lines keeps one.
    readonly property bool two_row_header: (DeckPanelMath.title_needs_own_line(title_beside_width, s)
                                            || title_block.natural_width > title_beside_width)
                                           && height >= 60 * s + beat_row_height + overview_row_height + 20
    readonly property real one_row_header_height: DeckPanelMath.clamp(Math.max(title_block.implicitHeight,
                                                                               timecode_block.implicitHeight,
                                                                               pickers.implicitHeight), 40 * s, 60 * s)
    readonly property real header_height: two_row_header ? 60 * s : one_row_header_height

    TextMetrics {
        id: setlist_metrics
        text: "00:00:00:00"
        font.family: "7-Segment"
        font.pixelSize: 18 * root.s
    }

    DeckRowValues {
        id: row_values
        bridge: root.bridge
        deck_number: root.deck_number
        waveform_box: Qt.size(root.waveform_width, root.waveform_height)
    }

    implicitWidth: 900
    // The header's fixed cells (timecode, tempo, the 200 of the sources, spacing and padding) beside
    // the badge's tenth of the width.
    Layout.minimumWidth: (timecode_block.implicitWidth + 110 * s + 264) / 0.9
    // From the one-line header: the arrangement follows the height the host gives, never feeds it.
    implicitHeight: one_row_header_height + beat_row_height + overview_row_height + 120
    Layout.minimumHeight: 40 * s + beat_row_height + overview_row_height + 20

    color: "#181818"
    clip: true

    RowLayout {
        anchors.fill: parent
        spacing: 0

        DeckNumberTile {
            objectName: "badge"
            Layout.minimumWidth: root.width * 0.1
            Layout.preferredWidth: root.width * 0.1
            Layout.maximumWidth: root.width * 0.1
            Layout.fillHeight: true
            deck: root.deck_number
            live_deck: row_values.live_deck
            onClicked: if (root.bridge) root.bridge.select_live_deck(0, 0, root.deck_number)
            onRight_clicked: {
                if (live && root.bridge)
                    root.bridge.select_live_deck(0, 0, 0)
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            DeckHeaderFrame {
                objectName: "header"
                Layout.fillWidth: true
                Layout.minimumHeight: 40 * root.s
                Layout.preferredHeight: root.header_height
                Layout.maximumHeight: 60 * root.s
                highlight_level: row_values.highlight_level

                Item {
                    anchors.fill: parent
                    anchors.margins: 2
                    clip: true

                    GridLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 10
                        anchors.rightMargin: 10
                        columnSpacing: 10
                        rowSpacing: 0

                        DeckTitleBlock {
                            id: title_block
                            objectName: "title_block"
                            Layout.row: 0
                            Layout.column: 0
                            Layout.columnSpan: root.two_row_header ? 3 : 1
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            Layout.preferredWidth: 200
                            implicitHeight: Math.ceil(18 * root.s * 1.4)
                            bridge: root.bridge
                            deck_number: root.deck_number
                            title: row_values.title
                            artist: row_values.artist
                            font_size: 18 * root.s
                        }
                        DeckTimecodeBlock {
                            id: timecode_block
                            objectName: "timecode_block"
                            Layout.row: root.two_row_header ? 1 : 0
                            Layout.column: root.two_row_header ? 0 : 1
                            Layout.fillHeight: true
                            bridge: root.bridge
                            deck_number: root.deck_number
                            timecode: row_values.timecode
                            timecode_width: 130
                        }
                        // The whole start time or none of it: one cut short can't be read. Beside the
                        // title it takes its text's width and a gap, so it never touches the timecode;
                        // under the title it fills the room between timecode and tempo.
                        Item {
                            objectName: "setlist_cell"
                            Layout.row: root.two_row_header ? 1 : 0
                            Layout.column: root.two_row_header ? 1 : 2
                            Layout.fillWidth: root.two_row_header
                            Layout.fillHeight: true
                            Layout.minimumWidth: root.two_row_header ? 0 : root.setlist_width
                            Layout.preferredWidth: root.setlist_width
                            Layout.maximumWidth: root.two_row_header ? Infinity : root.setlist_width
                            visible: root.two_row_header || row_values.setlist_time !== ""
                            Text {
                                id: setlist_text
                                objectName: "setlist_time"
                                y: (parent.height - height) / 2
                                width: parent.width
                                visible: Math.ceil(implicitWidth) <= width
                                text: row_values.setlist_time
                                textFormat: Text.PlainText
                                font.family: "7-Segment"
                                font.pixelSize: 18 * root.s
                                color: Theme.text_color
                                horizontalAlignment: Text.AlignRight
                                Accessible.name: text
                            }
                        }
                        DeckTempoText {
                            objectName: "tempo"
                            Layout.row: root.two_row_header ? 1 : 0
                            Layout.column: root.two_row_header ? 2 : 3
                            Layout.minimumWidth: 110 * root.s
                            Layout.maximumWidth: 110 * root.s
                            Layout.preferredWidth: 110 * root.s
                            Layout.fillHeight: true
                            bpm: row_values.bpm
                            font.pixelSize: 18 * root.s
                        }
                        DeckSourcePickers {
                            id: pickers
                            objectName: "source_pickers"
                            Layout.row: 0
                            Layout.column: root.two_row_header ? 3 : 4
                            Layout.rowSpan: root.two_row_header ? 2 : 1
                            Layout.fillWidth: false
                            Layout.fillHeight: false
                            Layout.minimumWidth: 200
                            Layout.preferredWidth: 200
                            Layout.maximumWidth: 200
                            Layout.preferredHeight: implicitHeight
                            Layout.alignment: Qt.AlignVCenter
                            bridge: root.bridge
                            deck_number: root.deck_number
                            choices: row_values.choices
                            filter_index: row_values.filter_index
                            player_index: row_values.player_index
                        }
                    }
                }
            }
            Item {
                Layout.fillWidth: true
                Layout.minimumHeight: root.beat_row_height
                Layout.preferredHeight: root.beat_row_height
                Layout.maximumHeight: root.beat_row_height
                BeatIndicator {
                    objectName: "beat"
                    x: 10
                    y: 5
                    width: Math.max(0, parent.width - 20)
                    beat: row_values.beat
                    clock: row_values.clock
                }
            }
            Item {
                Layout.fillWidth: true
                Layout.minimumHeight: root.overview_row_height
                Layout.preferredHeight: root.overview_row_height
                Layout.maximumHeight: root.overview_row_height
                visible: root.overview_height > 0
                DeckOverviewStrip {
                    objectName: "overview"
                    x: 10
                    y: 10
                    width: Math.max(0, parent.width - 20)
                    height: root.overview_height
                    image: row_values.overview_image
                    progress: row_values.progress
                }
            }
            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumHeight: 20
                DeckWaveformRow {
                    id: waveform_row
                    objectName: "waveform_row"
                    anchors.fill: parent
                    anchors.margins: 10
                    // Three buttons above each other need 18 each and the spacing between them.
                    buttons_in_line: height < 3 * 18 + 2 * 5
                    bridge: root.bridge
                    deck_number: root.deck_number
                    title: row_values.title
                    image: row_values.waveform_image
                    cue_rows: row_values.cue_rows
                }
            }
        }
    }
}
