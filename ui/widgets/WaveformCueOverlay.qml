import QtQuick
import Nembra.Ui
import "WidgetMath.js" as WidgetMath

// A deck's cues as marker lines with label boxes over its scrolling waveform: the view's centre
// time sits in the middle, its span fills the width. Cached cues are green or red by their flag,
// the panel's own cues light grey on top. Cues that fall on one pixel are drawn as one mark.
Item {
    id: root

    // Left null, the window's own bridge is used (a `bridge` property on the window's root).
    property var bridge: null
    property int deck: 0
    // A CueRowModel, or null.
    property var panel_cues: null

    readonly property var used_bridge: bridge ? bridge : WidgetMath.window_bridge(Window.window)
    readonly property var deck_state: used_bridge && used_bridge.deck_rows > 0 ? used_bridge.deck(deck - 1) : null
    readonly property var bridge_cues: deck_state ? deck_state.cached_cue_rows : null
    readonly property real view_position: deck_state ? deck_state.waveform_view.x : 0
    readonly property real view_span: deck_state ? deck_state.waveform_view.y : 0
    readonly property bool shown: view_span > 0 && used_bridge !== null && used_bridge.deck_option_b

    Loader {
        objectName: "markers"
        anchors.fill: parent
        active: root.shown
        sourceComponent: Item {
            clip: true
            // One picture of the marks around the view, a mark a pixel: as the track plays only
            // its place moves, and a track of thousands of cues costs what its pixels do.
            CueMarkStrip {
                objectName: "mark_strip"
                width: root.width
                height: root.height
                cues: root.bridge_cues
                panel_cues: root.panel_cues
                view: Qt.point(root.view_position, root.view_span)
                font_pixel_size: Math.max(10 * WidgetMath.window_scale(Window.window), 8)
            }
        }
    }
}
