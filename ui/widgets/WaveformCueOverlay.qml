import QtQuick
import "WidgetMath.js" as WidgetMath

// A deck's cues as marker lines with label boxes over its scrolling waveform: the view's centre
// time sits in the middle, its span fills the width. Cached cues are green or red by their flag,
// the panel's own cues light grey on top.
Item {
    id: root

    // Left null, the window's own bridge is used (a `bridge` property on the window's root).
    property var bridge: null
    property int deck: 0
    property var panel_cues: []

    readonly property var used_bridge: bridge ? bridge : WidgetMath.window_bridge(Window.window)
    readonly property var deck_state: used_bridge && used_bridge.deck_rows > 0 ? used_bridge.deck(deck - 1) : null
    readonly property var bridge_cues: deck_state ? deck_state.cached_cue_list : []
    readonly property real view_position: deck_state ? deck_state.waveform_view.x : 0
    readonly property real view_span: deck_state ? deck_state.waveform_view.y : 0
    readonly property bool shown: view_span > 0 && used_bridge !== null && used_bridge.deck_option_b

    Loader {
        objectName: "markers"
        anchors.fill: parent
        active: root.shown
        sourceComponent: Item {
            clip: true
            Repeater {
                model: root.bridge_cues
                CueMarker {
                    required property var modelData
                    cue: modelData
                    line_color: modelData.flag ? "#57d957" : "#d95757"
                }
            }
            Repeater {
                model: root.panel_cues
                CueMarker {
                    required property var modelData
                    cue: modelData
                    line_color: "#e1e1e1"
                }
            }
        }
    }

    component CueMarker: Item {
        id: marker
        property var cue: ({})
        property color line_color: "#e1e1e1"
        x: WidgetMath.cue_marker_x(cue.time, root.view_position, root.view_span, root.width)
        visible: WidgetMath.cue_marker_in_range(x, root.width)
        Rectangle {
            width: 2
            height: root.height
            color: Qt.rgba(marker.line_color.r, marker.line_color.g, marker.line_color.b, 191 / 255)
            Rectangle {
                visible: (marker.cue.label || "") !== ""
                width: label.implicitWidth + 6
                height: label.implicitHeight + 2
                color: Qt.rgba(marker.line_color.r, marker.line_color.g, marker.line_color.b, 216 / 255)
                Text {
                    id: label
                    x: 3
                    y: 1
                    text: marker.cue.label || ""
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
