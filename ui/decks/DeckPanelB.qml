import QtQuick
import QtQuick.Layouts
import Nembra.Ui
import "DeckPanelMath.js" as DeckPanelMath

// A deck as one wide strip, in the stacked layout and in the pop-out deck windows: the badge as a
// narrow column; a header with title, timecode, setlist time, tempo and the sources; the beat
// lamps, the overview in tall windows, and the waveform with its buttons taking the rest.
Item {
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
    readonly property bool setlist_shown: two_row_header || row_values.setlist_time !== ""
    // The sources: 200 wide, or what their texts need where the window's scale widens the arrows.
    readonly property real pickers_width: Math.max(200, pickers.row_natural_width)
    readonly property real tempo_width: 110 * s
    // The timecode's scale: it shrinks with a small window and keeps its size in a large one,
    // unless the host lets it grow.
    property real timecode_scale: Math.min(1, s)
    readonly property real badge_width: width * 0.1
    // Inside the header's border and side paddings, beside the badge.
    readonly property real header_inner_width: width - badge_width - 4 - 20
    readonly property real title_beside_width: header_inner_width - timecode_block.implicitWidth - setlist_width
                                               - tempo_width - pickers_width - 4 * 10
    readonly property real title_line_height: Math.ceil(18 * s * 1.4)
    readonly property real two_row_header_height: Math.max(60 * s, title_line_height + timecode_block.implicitHeight + 4)
    // The waveform row keeps one line of buttons, or three above each other under a two-line header.
    readonly property real waveform_minimum_height: waveform_row.label_height + 20
    // A title cut beside timecode, start time, tempo and sources gets the header's first line
    // beside the sources, and the others the second, where the strip has the height for that and
    // for the waveform's buttons above each other; otherwise it elides on the one line.
    readonly property bool two_row_header: (DeckPanelMath.title_needs_own_line(title_beside_width, s)
                                            || title_block.natural_width > title_beside_width)
                                           && height >= two_row_header_height + beat_row_height + overview_row_height
                                                        + waveform_row.stacked_minimum_height + 20
    readonly property real one_row_header_height: DeckPanelMath.clamp(Math.max(title_line_height,
                                                                               timecode_block.implicitHeight,
                                                                               pickers.implicitHeight) + 4, 40 * s, 60 * s)
    readonly property real header_height: two_row_header ? two_row_header_height : one_row_header_height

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
    // The header's fixed cells (timecode, tempo, the sources, spacing and padding) beside the
    // badge's tenth of the width.
    Layout.minimumWidth: (timecode_block.implicitWidth + tempo_width + pickers_width + 64) / 0.9
    // From the one-line header: the arrangement follows the height the host gives, never feeds it.
    implicitHeight: one_row_header_height + beat_row_height + overview_row_height + 120
    Layout.minimumHeight: one_row_header_height + beat_row_height + overview_row_height + waveform_minimum_height

    clip: true

    // The strip's #181818 fill, left out under the badge, the overview and the waveform, which
    // paint their whole boxes.
    readonly property var covered: [
        { x: 0, y: 0, width: badge_width, height: height },
        { x: badge_width + 10, y: header_height + beat_row_height + 10, width: main_column.width - 20,
          height: overview_height },
        { x: badge_width + waveform_row.x + waveform_row.waveform_rect.x, y: waveform_row.y + waveform_row.waveform_rect.y,
          width: waveform_row.waveform_rect.width, height: waveform_row.waveform_rect.height }]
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

    DeckNumberTile {
        objectName: "badge"
        width: root.badge_width
        height: root.height
        deck: root.deck_number
        live_deck: row_values.live_deck
        onClicked: if (root.bridge) root.bridge.select_live_deck(0, 0, root.deck_number)
        onRight_clicked: {
            if (live && root.bridge)
                root.bridge.select_live_deck(0, 0, 0)
        }
    }

    // Placed by the panel's own sums, not layouts, which kept sizes read while the strip was still
    // finding its size and drew the header's lines over each other.
    Item {
        id: main_column
        x: root.badge_width
        width: Math.max(0, root.width - root.badge_width)
        height: root.height

        DeckHeaderFrame {
            id: header
            objectName: "header"
            width: main_column.width
            height: root.header_height
            highlight_level: row_values.highlight_level

            // One line: title, timecode, start time, tempo, sources. Two lines: the title over
            // timecode, start time and tempo, the sources beside both.
            Item {
                id: cells
                x: 12
                y: 2
                width: Math.max(0, header.width - 24)
                height: Math.max(0, header.height - 4)
                clip: true
                readonly property real line_height: root.two_row_header ? root.title_line_height : height
                readonly property real second_y: root.two_row_header ? line_height : 0
                readonly property real second_height: height - second_y
                readonly property real pickers_x: width - root.pickers_width
                readonly property real tempo_x: pickers_x - 10 - root.tempo_width
                readonly property real setlist_x: root.two_row_header ? timecode_block.width + 10
                                                                      : tempo_x - 10 - root.setlist_width
                readonly property real timecode_x: root.two_row_header ? 0
                                                                       : (root.setlist_shown ? setlist_x : tempo_x) - 10
                                                                         - timecode_block.width

                DeckTitleBlock {
                    id: title_block
                    objectName: "title_block"
                    width: Math.max(0, (root.two_row_header ? cells.pickers_x : cells.timecode_x) - 10)
                    height: cells.line_height
                    bridge: root.bridge
                    deck_number: root.deck_number
                    title: row_values.title
                    artist: row_values.artist
                    font_size: 18 * root.s
                }
                DeckTimecodeBlock {
                    id: timecode_block
                    objectName: "timecode_block"
                    x: cells.timecode_x
                    y: cells.second_y
                    width: implicitWidth
                    height: cells.second_height
                    bridge: root.bridge
                    deck_number: root.deck_number
                    timecode: row_values.timecode
                    timecode_width: 130
                    text_scale: root.timecode_scale
                }
                // The whole start time or none of it: one cut short can't be read. Beside the title
                // it takes its text's width and a gap, so it never touches the timecode; under the
                // title it fills the room between timecode and tempo.
                Item {
                    objectName: "setlist_cell"
                    x: cells.setlist_x
                    y: cells.second_y
                    width: root.two_row_header ? Math.max(0, cells.tempo_x - 10 - cells.setlist_x) : root.setlist_width
                    height: cells.second_height
                    visible: root.setlist_shown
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
                    x: cells.tempo_x
                    y: cells.second_y
                    width: root.tempo_width
                    height: cells.second_height
                    bpm: row_values.bpm
                    font.pixelSize: 18 * root.s
                }
                DeckSourcePickers {
                    id: pickers
                    objectName: "source_pickers"
                    x: cells.pickers_x
                    y: (cells.height - height) / 2
                    width: root.pickers_width
                    height: Math.min(cells.height, implicitHeight)
                    bridge: root.bridge
                    deck_number: root.deck_number
                    choices: row_values.choices
                    filter_index: row_values.filter_index
                    player_index: row_values.player_index
                }
            }
        }
        BeatIndicator {
            objectName: "beat"
            x: 10
            y: root.header_height + 5
            width: Math.max(0, main_column.width - 20)
            beat: row_values.beat
            clock: row_values.clock
        }
        DeckOverviewStrip {
            objectName: "overview"
            x: 10
            y: root.header_height + root.beat_row_height + 10
            width: Math.max(0, main_column.width - 20)
            height: root.overview_height
            visible: root.overview_height > 0
            image: row_values.overview_image
            progress: row_values.progress
        }
        DeckWaveformRow {
            id: waveform_row
            objectName: "waveform_row"
            readonly property real row_top: root.header_height + root.beat_row_height + root.overview_row_height
            x: 10
            y: row_top + 10
            width: Math.max(0, main_column.width - 20)
            height: Math.max(0, main_column.height - row_top - 20)
            // Three buttons above each other need their labels' height and the spacing between them.
            buttons_in_line: height < stacked_minimum_height
            bridge: root.bridge
            deck_number: root.deck_number
            title: row_values.title
            image: row_values.waveform_image
            cue_rows: row_values.cue_rows
        }
    }
}
