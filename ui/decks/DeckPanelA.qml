import QtQuick
import QtQuick.Layouts
import Nembra.Ui
import "DeckPanelMath.js" as DeckPanelMath

// A deck as a card of the main window's grid: badge and sources on the left; title, tempo and
// timecode, beat lamps, overview, waveform with its buttons, and the cue list with the track's
// setlist time on the right. It reads its deck's row of the bridge and reports every action there.
Rectangle {
    id: root

    // The window's bridge; the panel reads its deck's row there and reports every action to it.
    property var bridge: null
    property int deck_number: 0

    // The window's own scale and height: each window sizes its panels on its own.
    readonly property real s: WidgetMath.window_scale(Window.window)
    readonly property real overview_height: DeckPanelMath.overview_height_a(WidgetMath.window_height(Window.window))
    readonly property real waveform_width: waveform_row.waveform_width
    readonly property real waveform_height: waveform_row.waveform_height
    readonly property alias values: row_values
    // A narrow card gives the title the header's first line and tempo and timecode the second, so
    // the title is never squeezed to a few letters.
    readonly property bool two_row_header: width - 160 * s - 110 * s - timecode_block.implicitWidth - 50
                                           < DeckPanelMath.title_minimum_width(s)
    readonly property real header_height: two_row_header
                                          ? 60 * s
                                          : DeckPanelMath.clamp(Math.max(title_block.implicitHeight,
                                                                         timecode_block.implicitHeight), 40 * s, 60 * s)

    DeckRowValues {
        id: row_values
        bridge: root.bridge
        deck_number: root.deck_number
        waveform_box: Qt.size(root.waveform_width, root.waveform_height)
    }

    // The cue list's header and its first row, whole at every scale (its rows do not scale).
    readonly property real cue_area_minimum_height: Math.max(row_values.cue_lists_shown ? 60 : 0,
                                                             setlist_text.implicitHeight)
    readonly property real main_minimum_height: header_height + 10 + 10 + 10 + overview_height + 10 + 80 * s + 10
                                                + cue_area_minimum_height
    implicitWidth: 160 * s + 10 + 400 + 10
    implicitHeight: Math.max(main_minimum_height, 200) + 10
    // The header's fixed cells or the waveform row's buttons, whichever needs more, beside the left column.
    Layout.minimumWidth: 160 * s + 10 + Math.max(110 * s + timecode_block.implicitWidth + 30, 150) + 10
    Layout.minimumHeight: main_minimum_height + 10

    color: "#181818"
    clip: true

    RowLayout {
        anchors.fill: parent
        anchors.rightMargin: 10
        anchors.bottomMargin: 10
        spacing: 10

        ColumnLayout {
            Layout.fillWidth: false
            Layout.minimumWidth: 160 * root.s
            Layout.preferredWidth: 160 * root.s
            Layout.maximumWidth: 160 * root.s
            Layout.fillHeight: true
            spacing: 5

            DeckNumberTile {
                objectName: "badge"
                Layout.fillWidth: true
                Layout.fillHeight: true
                deck: root.deck_number
                live_deck: row_values.live_deck
                onClicked: if (root.bridge) root.bridge.select_live_deck(0, 0, root.deck_number)
                onRight_clicked: {
                    if (live && root.bridge)
                        root.bridge.select_live_deck(0, 0, 0)
                }
            }
            DeckSourcePickers {
                objectName: "source_pickers"
                Layout.fillWidth: true
                Layout.minimumHeight: 30
                Layout.preferredHeight: 30
                bridge: root.bridge
                deck_number: root.deck_number
                choices: row_values.choices
                filter_index: row_values.filter_index
                player_index: row_values.player_index
                // The column is 160 wide at full scale; a smaller window narrows the source field
                // instead of pushing the row over the badge.
                source_minimum_width: Math.max(0, Math.min(110, 160 * root.s - 50))
            }
        }

        // Placed by the panel's own sums, not a layout: a layout here kept a header height it had
        // read while the card was still finding its width, and drew two header lines over each other.
        Item {
            id: right_column
            Layout.fillWidth: true
            Layout.fillHeight: true

            readonly property real waveform_top: root.header_height + 10 + 10 + 10 + root.overview_height + 10
            // The waveform gives way to the cue list's header and first row before it shrinks below
            // its minimum; the cue area takes what is left.
            readonly property real waveform_height: DeckPanelMath.clamp(
                height - waveform_top - 10 - root.cue_area_minimum_height, 80 * root.s, 110 * root.s)
            readonly property real cue_top: waveform_top + waveform_height + 10

            DeckHeaderFrame {
                id: header
                objectName: "header"
                width: right_column.width
                height: root.header_height
                highlight_level: row_values.highlight_level

                // Inside 5 px margins: the title, then tempo and timecode on its right, or on a
                // second line below a narrow card's title.
                Item {
                    id: header_cells
                    x: 5
                    width: Math.max(0, header.width - 10)
                    height: header.height
                    readonly property real first_line_height: root.two_row_header ? Math.round(height / 2) : height
                    readonly property real second_line_y: root.two_row_header ? first_line_height : 0
                    readonly property real second_line_height: height - second_line_y
                    readonly property real timecode_x: width - timecode_block.width
                    readonly property real tempo_width: root.two_row_header ? Math.max(0, timecode_x - 10)
                                                                            : 110 * root.s
                    readonly property real tempo_x: Math.max(0, timecode_x - 10 - tempo_width)

                    DeckTitleBlock {
                        id: title_block
                        objectName: "title_block"
                        width: root.two_row_header ? header_cells.width : Math.max(0, header_cells.tempo_x - 10)
                        height: header_cells.first_line_height
                        implicitHeight: Math.ceil(18 * root.s * 1.4)
                        bridge: root.bridge
                        deck_number: root.deck_number
                        title: row_values.title
                        artist: row_values.artist
                        font_size: 18 * root.s
                    }
                    DeckTempoText {
                        objectName: "tempo"
                        x: header_cells.tempo_x
                        y: header_cells.second_line_y
                        width: header_cells.tempo_width
                        height: header_cells.second_line_height
                        bpm: row_values.bpm
                        font.pixelSize: 18 * root.s
                    }
                    DeckTimecodeBlock {
                        id: timecode_block
                        objectName: "timecode_block"
                        x: header_cells.timecode_x
                        y: header_cells.second_line_y
                        width: implicitWidth
                        height: header_cells.second_line_height
                        bridge: root.bridge
                        deck_number: root.deck_number
                        timecode: row_values.timecode
                        timecode_width: 130 * root.s
                        text_scale: Math.min(1, root.s)
                    }
                }
            }
            BeatIndicator {
                objectName: "beat"
                y: root.header_height + 10
                width: right_column.width
                height: 10
                beat: row_values.beat
                clock: row_values.clock
            }
            // Kept in the column at height 0 in a low window, so the spacing around it stays.
            DeckOverviewStrip {
                objectName: "overview"
                y: root.header_height + 30
                width: right_column.width
                height: root.overview_height
                image: row_values.overview_image
                progress: row_values.progress
            }
            DeckWaveformRow {
                id: waveform_row
                objectName: "waveform_row"
                y: right_column.waveform_top
                width: right_column.width
                height: right_column.waveform_height
                bridge: root.bridge
                deck_number: root.deck_number
                title: row_values.title
                image: row_values.waveform_image
                cue_rows: row_values.cue_rows
            }
            RowLayout {
                objectName: "cue_area"
                y: right_column.cue_top
                width: right_column.width
                height: Math.max(0, right_column.height - right_column.cue_top)
                spacing: 10

                Loader {
                    objectName: "cue_part"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    sourceComponent: row_values.cue_lists_shown ? cue_list_component : filler_component
                }
                ColumnLayout {
                    objectName: "setlist_column"
                    Layout.fillWidth: false
                    Layout.minimumWidth: 90
                    Layout.preferredWidth: Math.max(90, setlist_text.implicitWidth)
                    Layout.fillHeight: true
                    spacing: 0
                    Item { Layout.fillHeight: true }
                    Text {
                        id: setlist_text
                        objectName: "setlist_time"
                        Layout.fillWidth: true
                        text: row_values.setlist_time
                        textFormat: Text.PlainText
                        font.family: "7-Segment"
                        font.pixelSize: 18 * root.s
                        color: Theme.text_color
                        horizontalAlignment: Text.AlignRight
                        verticalAlignment: Text.AlignTop
                        Accessible.name: text
                    }
                }
            }
        }
    }

    Component {
        id: cue_list_component
        DeckCueList {
            objectName: "cue_list"
            cue_rows: row_values.cue_rows
        }
    }
    Component {
        id: filler_component
        Item { objectName: "cue_filler" }
    }
}
