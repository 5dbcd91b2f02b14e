import QtQuick
import Nembra.Ui
import "WidgetMath.js" as WidgetMath

// A deck's cues as marker lines with label boxes over its scrolling waveform: the view's centre
// time sits in the middle, its span fills the width. Cached cues are green or red by their flag,
// the panel's own cues light grey on top. Items are made only for the cues in view (and the
// margin a label can reach into it from): a track of thousands of cues draws its few in view.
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
    // The times whose marker can show (a margin of 100 px each side).
    readonly property point time_range: WidgetMath.cue_marker_time_range(view_position, view_span, width)
    // Markers of one pixel draw over one another: three of them cover the line and the label
    // boxes below as a pile of any height does.
    readonly property real pixel_seconds: width > 0 ? view_span / width : 0
    readonly property int pile_shown: 3

    Loader {
        objectName: "markers"
        anchors.fill: parent
        active: root.shown
        sourceComponent: Item {
            clip: true
            // The track at the view's scale, under the view: as the track plays only this moves,
            // not each marker on it.
            Item {
                objectName: "track_strip"
                x: WidgetMath.cue_marker_x(0, root.view_position, root.view_span, root.width)
                width: root.width
                height: root.height
                Repeater {
                    model: CuesInView {
                        source: root.bridge_cues
                        range: root.time_range
                        bucket: root.pixel_seconds
                        per_bucket: root.pile_shown
                    }
                    CueMarker {
                        required property var model
                        time: model.time
                        label: model.label
                        line_color: model.beat_sync ? "#57d957" : "#d95757"
                    }
                }
                Repeater {
                    model: CuesInView {
                        source: root.panel_cues
                        range: root.time_range
                        bucket: root.pixel_seconds
                        per_bucket: root.pile_shown
                    }
                    CueMarker {
                        required property var model
                        time: model.time
                        label: model.label
                        line_color: "#e1e1e1"
                    }
                }
            }
        }
    }

    component CueMarker: Item {
        id: marker
        property real time: 0
        property string label: ""
        property color line_color: "#e1e1e1"
        // Its place on the strip; only the markers near the view have items.
        x: time / root.view_span * root.width
        Rectangle {
            width: 2
            height: root.height
            color: Qt.rgba(marker.line_color.r, marker.line_color.g, marker.line_color.b, 191 / 255)
            Rectangle {
                visible: marker.label !== ""
                width: label.implicitWidth + 6
                height: label.implicitHeight + 2
                color: Qt.rgba(marker.line_color.r, marker.line_color.g, marker.line_color.b, 216 / 255)
                Text {
                    id: label
                    x: 3
                    y: 1
                    text: marker.label
                    textFormat: Text.PlainText
                    color: "#141414"
                    font.weight: 600
                    font.pixelSize: Math.max(10 * WidgetMath.window_scale(Window.window), 8)
                    Accessible.name: text
                }
            }
        }
    }
}
