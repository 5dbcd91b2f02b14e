import QtQuick
import QtQuick.Shapes

// One pin: a 14 px halo with its glyph. It reports its anchor to the graph_view and turns a left press
// into a wire drag, which the graph_view carries on.
Rectangle {
    id: pin

    required property var graph_view
    property int pin_id: 0
    property int node_index: 0
    property int direction: 1
    property bool flow: false
    property bool connected: false
    property int type_code: 3
    // A hidden pin draws nothing and takes no pointer, yet stays reported so its wires still land.
    property bool shown: true
    readonly property real anchor_x: x + 7
    readonly property real anchor_y: y + 7
    property int reported_pin: 0

    width: 14
    height: 14
    visible: shown
    radius: 7
    color: touch.containsMouse ? (flow ? "#30ffffff" : "#40f5a623") : "#00000000"
    Accessible.role: Accessible.Button
    Accessible.name: direction === 1 ? "input pin" : "output pin"

    function value_type_colour(code) {
        switch (code) {
        case 0: return "#3ec7a8"
        case 1: return "#e064c8"
        case 2: return "#8f7dff"
        case 4: return "#5b9bff"
        default: return "#f5a623"
        }
    }

    // Bindings settling while the pin is made would report it once per step; it reports once made.
    property bool made: false
    function report_anchor() {
        if (!made)
            return
        if (reported_pin !== pin_id) {
            if (reported_pin > 0)
                graph_view.forget_pin(reported_pin)
            reported_pin = pin_id
        }
        if (pin_id <= 0)
            return
        graph_view.report_pin(pin_id, node_index, direction, anchor_x, anchor_y, shown)
    }
    onAnchor_xChanged: report_anchor()
    onAnchor_yChanged: report_anchor()
    onPin_idChanged: report_anchor()
    onNode_indexChanged: report_anchor()
    onShownChanged: report_anchor()
    Component.onCompleted: {
        made = true
        report_anchor()
    }
    Component.onDestruction: if (reported_pin > 0) graph_view.forget_pin(reported_pin)

    // One glyph at a time, and none while hidden: a graph holds thousands of pins.
    Loader {
        x: 2
        y: 2
        width: 10
        height: 10
        active: pin.shown
        sourceComponent: pin.flow ? flow_glyph : value_glyph
    }
    Component {
        id: flow_glyph
        Shape {
            ShapePath {
                strokeColor: "#e8e8e8"
                strokeWidth: 1.5
                fillColor: pin.connected ? "#e8e8e8" : "#00000000"
                PathSvg { path: "M 1.5 0.5 L 9.5 5 L 1.5 9.5 Z" }
            }
        }
    }
    Component {
        id: value_glyph
        Rectangle {
            radius: 5
            border.width: 2
            border.color: pin.value_type_colour(pin.type_code)
            color: pin.connected ? border.color : "#242424"
        }
    }

    MouseArea {
        id: touch
        anchors.fill: parent
        hoverEnabled: true
        preventStealing: true
        acceptedButtons: Qt.LeftButton
        onPressed: (mouse) => {
            pin.graph_view.focus_graph()
            if (!pin.graph_view.editable)
                return
            pin.graph_view.begin_wire(pin.pin_id, pin.parent, pin.anchor_x, pin.anchor_y)
        }
        onPositionChanged: (mouse) => {
            if (pressed)
                pin.graph_view.drag_wire_to(mapToItem(pin.graph_view.canvas, mouse.x, mouse.y))
        }
        onReleased: (mouse) => pin.graph_view.drop_wire(mapToItem(pin.graph_view.canvas, mouse.x, mouse.y))
        onCanceled: pin.graph_view.cancel_wire()
    }
}
