import QtQuick
import QtQuick.Layouts
import Nembra.Ui
import "DeckPanelMath.js" as DeckPanelMath

// A deck as a card of the main window's grid: badge and sources on the left; title, tempo and
// timecode, beat lamps, overview, waveform with its buttons, and the cue list with the track's
// setlist time on the right. It reads its deck's row of the bridge and reports every action there.
Item {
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
    readonly property bool two_row_header: width - left_width - 110 * s - timecode_block.implicitWidth - 50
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

    // The left column: 160 wide at full scale, wider where both pickers' texts need it in a row;
    // in a card too narrow for that beside the right column's fixed cells and cue table, the player
    // number goes below the source, and the column is never narrower than the source's text.
    readonly property real right_minimum_width: Math.max(110 * s + timecode_block.implicitWidth + 30, 150,
                                                         cue_table_minimum_width + 10 + setlist_natural_width)
    readonly property bool pickers_stacked: width - Math.max(160 * s, pickers.row_natural_width) - 30
                                            < right_minimum_width
    readonly property real left_width: Math.max(160 * s, pickers_stacked ? pickers.source_natural_width
                                                                         : pickers.row_natural_width)
    readonly property real pickers_height: pickers_stacked ? 2 * 30 + 5 : 30
    readonly property real left_minimum_height: Math.ceil(badge.implicitHeight) + 5 + pickers_height
    // The buttons beside the waveform keep their labels whole at every scale.
    readonly property real waveform_minimum_height: Math.max(80 * s, waveform_row.stacked_minimum_height)
    readonly property real waveform_maximum_height: Math.max(110 * s, waveform_minimum_height)
    // The cue table's columns take their texts' widths; where they and the setlist time do not fit
    // side by side, the setlist time goes below the table.
    readonly property real cue_area_width: Math.max(0, width - left_width - 30)
    readonly property real setlist_natural_width: Math.ceil(setlist_text.implicitWidth)
    readonly property real cue_table_minimum_width: row_values.cue_lists_shown ? cue_part.table_minimum_width : 0
    readonly property bool setlist_below: row_values.cue_lists_shown && setlist_natural_width > 0
                                          && cue_area_width < cue_table_minimum_width + 10 + setlist_natural_width
    readonly property real setlist_height: Math.ceil(setlist_text.implicitHeight)
    // The cue list's header and its first row, whole at every scale (its rows do not scale).
    readonly property real cue_area_minimum_height: setlist_below
                                                    ? 60 + 5 + setlist_height
                                                    : Math.max(row_values.cue_lists_shown ? 60 : 0, setlist_height)
    readonly property real main_minimum_height: header_height + 10 + 10 + 10 + overview_height + 10
                                                + waveform_minimum_height + 10 + cue_area_minimum_height
    implicitWidth: 160 * s + 10 + 400 + 10
    implicitHeight: Math.max(main_minimum_height, left_minimum_height, 200) + 10
    // The header's fixed cells or the waveform row's buttons, whichever needs more, beside the left column.
    Layout.minimumWidth: left_width + 10 + Math.max(110 * s + timecode_block.implicitWidth + 30, 150) + 10
    Layout.minimumHeight: Math.max(main_minimum_height, left_minimum_height) + 10

    clip: true

    // The card's #181818 fill, left out under the badge, the overview, the waveform and the cue
    // list, which paint their whole boxes.
    readonly property var covered: [
        { x: left_column.x + badge.x, y: left_column.y + badge.y, width: badge.width, height: badge.height },
        { x: right_column.x, y: right_column.y + header_height + 30, width: right_column.width, height: overview_height },
        { x: right_column.x + waveform_row.x + waveform_row.waveform_rect.x,
          y: right_column.y + waveform_row.y + waveform_row.waveform_rect.y,
          width: waveform_row.waveform_rect.width, height: waveform_row.waveform_rect.height },
        row_values.cue_lists_shown ? { x: right_column.x + cue_area.x + cue_part.x, y: right_column.y + cue_area.y + cue_part.y,
                                       width: cue_part.width, height: cue_part.height } : null]
    property var background_strips: DeckPanelMath.background_strips(width, height, covered)
    // A count, not the list, as the model: a resize that moves the strips keeps their items.
    Repeater {
        objectName: "background"
        model: root.background_strips.length
        Rectangle {
            required property int index
            readonly property var strip: root.background_strips[index] || { x: 0, y: 0, width: 0, height: 0 }
            x: strip.x
            y: strip.y
            width: strip.width
            height: strip.height
            color: "#181818"
        }
    }

    RowLayout {
        anchors.fill: parent
        anchors.rightMargin: 10
        anchors.bottomMargin: 10
        spacing: 10

        ColumnLayout {
            id: left_column
            Layout.fillWidth: false
            Layout.minimumWidth: root.left_width
            Layout.preferredWidth: root.left_width
            Layout.maximumWidth: root.left_width
            Layout.fillHeight: true
            spacing: 5

            DeckNumberTile {
                id: badge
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
                id: pickers
                objectName: "source_pickers"
                Layout.fillWidth: true
                Layout.minimumHeight: root.pickers_height
                Layout.preferredHeight: root.pickers_height
                Layout.maximumHeight: root.pickers_height
                stacked: root.pickers_stacked
                bridge: root.bridge
                deck_number: root.deck_number
                choices: row_values.choices
                filter_index: row_values.filter_index
                player_index: row_values.player_index
                // The column is 160 wide at full scale; a smaller window narrows the source field
                // instead of pushing the row over the badge.
                source_minimum_width: Math.max(0, Math.min(110, root.left_width - 50))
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
                height - waveform_top - 10 - root.cue_area_minimum_height, root.waveform_minimum_height,
                root.waveform_maximum_height)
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
            // The cue list, and the setlist time at its right (90 wide, less down to the text's width
            // where the table needs it) or below it.
            Item {
                id: cue_area
                objectName: "cue_area"
                y: right_column.cue_top
                width: right_column.width
                height: Math.max(0, right_column.height - right_column.cue_top)
                readonly property real setlist_width: root.setlist_below
                                                      ? width
                                                      : DeckPanelMath.clamp(width - 10 - root.cue_table_minimum_width,
                                                                            root.setlist_natural_width,
                                                                            Math.max(90, root.setlist_natural_width))

                Loader {
                    id: cue_part
                    objectName: "cue_part"
                    // The shown cue list's narrowest whole width, 0 without one.
                    property real table_minimum_width: 0
                    width: root.setlist_below ? cue_area.width : Math.max(0, cue_area.width - 10 - cue_area.setlist_width)
                    height: root.setlist_below ? Math.max(0, cue_area.height - 5 - root.setlist_height) : cue_area.height
                    sourceComponent: row_values.cue_lists_shown ? cue_list_component : filler_component
                }
                Item {
                    objectName: "setlist_column"
                    x: cue_area.width - width
                    width: cue_area.setlist_width
                    height: cue_area.height
                    Text {
                        id: setlist_text
                        objectName: "setlist_time"
                        y: parent.height - height
                        width: parent.width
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
            id: cue_list
            objectName: "cue_list"
            cue_rows: row_values.cue_rows
            Binding { target: cue_part; property: "table_minimum_width"; value: cue_list.minimum_width }
        }
    }
    Component {
        id: filler_component
        Item { objectName: "cue_filler" }
    }
}
