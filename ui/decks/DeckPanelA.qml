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
    readonly property real header_minimum_height: two_row_header ? 60 * s : 40 * s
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

    readonly property real main_minimum_height: header_minimum_height + 10 + 10 + 10 + overview_height + 10 + 80 * s + 10
                                                + Math.max(row_values.cue_lists_shown ? 60 * s : 0,
                                                           setlist_text.implicitHeight)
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

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 10

            DeckHeaderFrame {
                objectName: "header"
                Layout.fillWidth: true
                Layout.minimumHeight: root.header_minimum_height
                Layout.preferredHeight: root.header_height
                Layout.maximumHeight: 60 * root.s
                highlight_level: row_values.highlight_level

                GridLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 5
                    anchors.rightMargin: 5
                    columns: root.two_row_header ? 2 : 3
                    columnSpacing: 10
                    rowSpacing: 0

                    DeckTitleBlock {
                        id: title_block
                        objectName: "title_block"
                        Layout.columnSpan: root.two_row_header ? 2 : 1
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        implicitHeight: Math.ceil(18 * root.s * 1.4)
                        bridge: root.bridge
                        deck_number: root.deck_number
                        title: row_values.title
                        artist: row_values.artist
                        font_size: 18 * root.s
                    }
                    DeckTempoText {
                        objectName: "tempo"
                        Layout.fillWidth: root.two_row_header
                        Layout.minimumWidth: 110 * root.s
                        Layout.maximumWidth: root.two_row_header ? Infinity : 110 * root.s
                        Layout.preferredWidth: 110 * root.s
                        Layout.fillHeight: true
                        bpm: row_values.bpm
                        font.pixelSize: 18 * root.s
                    }
                    DeckTimecodeBlock {
                        id: timecode_block
                        objectName: "timecode_block"
                        Layout.fillHeight: true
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
                Layout.fillWidth: true
                Layout.preferredHeight: 10
                beat: row_values.beat
                clock: row_values.clock
            }
            // Kept in the column at height 0 in a low window, so the spacing around it stays.
            DeckOverviewStrip {
                objectName: "overview"
                Layout.fillWidth: true
                Layout.minimumHeight: root.overview_height
                Layout.preferredHeight: root.overview_height
                Layout.maximumHeight: root.overview_height
                image: row_values.overview_image
                progress: row_values.progress
            }
            DeckWaveformRow {
                id: waveform_row
                objectName: "waveform_row"
                Layout.fillWidth: true
                Layout.minimumHeight: 80 * root.s
                Layout.preferredHeight: 110 * root.s
                Layout.maximumHeight: 110 * root.s
                bridge: root.bridge
                deck_number: root.deck_number
                title: row_values.title
                image: row_values.waveform_image
                cue_rows: row_values.cue_rows
            }
            RowLayout {
                objectName: "cue_area"
                Layout.fillWidth: true
                Layout.fillHeight: true
                spacing: 10

                Loader {
                    objectName: "cue_part"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.minimumHeight: row_values.cue_lists_shown ? 60 * root.s : 0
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
