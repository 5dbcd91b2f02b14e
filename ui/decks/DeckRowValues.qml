import QtQuick
import "DeckPanelMath.js" as DeckPanelMath

// One deck's row of a window's bridge as the deck panels show it. Grid, stack and deck windows
// share this one table; a missing bridge or row reads as the defaults.
QtObject {
    property var bridge: null
    property int deck_number: 0

    readonly property var row: DeckPanelMath.deck_row(bridge, deck_number)

    readonly property string title: row ? row.title : ""
    readonly property string artist: row ? row.artist : ""
    readonly property string timecode: row ? row.timecode : "00:00:00:00"
    readonly property string setlist_time: row ? row.setlist_time : ""
    readonly property real bpm: row ? row.bpm : 0
    readonly property int beat: row ? row.beat : 0
    readonly property real progress: row ? row.progress : 0
    readonly property real highlight_level: row ? row.highlight_level : 0
    readonly property real fader_level: row ? row.fader_level : 0
    readonly property var overview_image: row ? row.overview_image : undefined
    readonly property var waveform_image: row ? row.waveform_image : undefined
    readonly property var cue_rows: row ? row.cue_rows : null
    readonly property int filter_index: row ? row.filter_index : -1
    readonly property int player_index: row ? row.player_index : -1

    readonly property var choices: bridge ? bridge.filter_choices : []
    readonly property int live_deck: bridge ? bridge.live_deck : 0
    readonly property bool cue_lists_shown: bridge ? bridge.deck_option_a : true
    readonly property int shown_decks: bridge ? bridge.visible_deck_count : 4
    // The refresh tick's clock (ms) when the program writes one into this window, else NaN.
    readonly property real clock: bridge ? bridge.tick_time : NaN

    // The panel's waveform box, which the renderer draws at: written into the row when either
    // changes (the row ignores an unchanged size), never for deck 0.
    property size waveform_box: Qt.size(0, 0)

    function report_waveform_size() {
        if (row)
            row.waveform_size = waveform_box
    }
    onRowChanged: report_waveform_size()
    onWaveform_boxChanged: report_waveform_size()
    Component.onCompleted: report_waveform_size()
}
