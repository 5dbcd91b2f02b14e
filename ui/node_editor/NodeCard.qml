import QtQuick

// One node of the graph: its framed body with the category band and title, and its flow and
// value-output pins. A press selects it; a drag moves it and the rest of the selection.
Item {
    id: card

    required property var graph_view
    required property int index
    required property int node_id
    required property string title
    required property real node_x
    required property real node_y
    required property real body_width
    required property real body_height
    required property int category
    required property bool compact
    required property bool has_flow_in
    required property bool flow_in_connected
    required property bool has_flow_out
    required property bool flow_out_connected
    required property bool has_value_out
    required property bool value_out_connected
    required property int value_out_type
    required property bool selected

    readonly property real input_pin_x: compact ? 0 : 5
    readonly property real output_pin_x: body_width - 14 - (compact ? 0 : 5)
    // The offset while this card moves with a dragged selection, graph units.
    readonly property bool moving: graph_view.drag_active && (selected || graph_view.drag_node === node_id)
    x: node_x + (moving ? graph_view.drag_dx : 0)
    y: node_y + (moving ? graph_view.drag_dy : 0)
    width: body_width
    height: body_height
    objectName: "node_card_" + node_id

    Accessible.role: Accessible.ListItem
    Accessible.name: "Node " + node_id
    Accessible.selectable: true
    Accessible.selected: selected

    function report_rect() {
        graph_view.report_node(node_id, node_x, node_y, body_width, body_height)
    }
    onNode_xChanged: report_rect()
    onNode_yChanged: report_rect()
    onBody_widthChanged: report_rect()
    onBody_heightChanged: report_rect()
    property int reported_node: 0
    onNode_idChanged: {
        if (reported_node > 0 && reported_node !== node_id)
            graph_view.forget_node(reported_node)
        reported_node = node_id
        report_rect()
    }
    Component.onCompleted: {
        reported_node = node_id
        report_rect()
    }

    function category_colour(code) {
        switch (code) {
        case 0: return "#3e8e5a"
        case 1: return "#3a6ea5"
        case 2: return "#7b52ab"
        case 3: return "#a07a2c"
        case 5: return "#2f7f7f"
        case 6: return "#b3474f"
        case 7: return "#9b4f73"
        default: return "#5a5a5a"
        }
    }

    Rectangle {
        id: frame
        anchors.fill: parent
        color: "#242424"
        radius: 6
        border.width: card.selected ? 2 : 1
        border.color: card.selected ? "#f5a623" : "#454545"
        clip: true

        Rectangle {
            x: frame.border.width
            y: frame.border.width
            width: card.body_width - 2 * frame.border.width
            height: 26 - frame.border.width
            radius: 5
            color: card.category_colour(card.category)
        }
        Text {
            readonly property real left_inset: card.has_flow_in ? 26 : 12
            readonly property real right_inset: card.has_flow_out || card.has_value_out ? 26 : 12
            x: left_inset
            width: Math.max(0, card.body_width - left_inset - right_inset)
            height: 26
            text: card.title
            color: "#ffffff"
            font.pixelSize: 12
            font.bold: true
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            renderType: Text.QtRendering
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        preventStealing: true
        property point press_at
        property bool dragging: false
        onPressed: (mouse) => {
            card.graph_view.focus_graph()
            press_at = mapToItem(card.graph_view.canvas, mouse.x, mouse.y)
            dragging = false
            const additive = (mouse.modifiers & Qt.ShiftModifier) !== 0
            if (additive || !card.selected)
                card.graph_view.click_node(card.node_id, additive)
        }
        onPositionChanged: (mouse) => {
            if (!pressed || !card.graph_view.editable)
                return
            const p = mapToItem(card.graph_view.canvas, mouse.x, mouse.y)
            const dx = p.x - press_at.x
            const dy = p.y - press_at.y
            if (!dragging && Math.hypot(dx, dy) > 5) {
                dragging = true
                card.graph_view.begin_node_drag(card.node_id)
            }
            if (dragging)
                card.graph_view.move_node_drag(dx / card.graph_view.zoom, dy / card.graph_view.zoom)
        }
        onReleased: {
            if (dragging)
                card.graph_view.finish_node_drag()
            dragging = false
        }
        onCanceled: {
            if (dragging)
                card.graph_view.cancel_node_drag()
            dragging = false
        }
    }

    NodePin {
        graph_view: card.graph_view
        visible: card.has_flow_in
        x: card.input_pin_x
        y: 6
        pin_id: card.has_flow_in ? card.node_id * 64 : 0
        node_index: card.node_id
        direction: 1
        flow: true
        connected: card.flow_in_connected
    }
    NodePin {
        graph_view: card.graph_view
        visible: card.has_flow_out
        x: card.output_pin_x
        y: 6
        pin_id: card.has_flow_out ? card.node_id * 64 + 1 : 0
        node_index: card.node_id
        direction: 2
        flow: true
        connected: card.flow_out_connected
    }
    NodePin {
        graph_view: card.graph_view
        visible: card.has_value_out
        x: card.output_pin_x
        y: card.compact ? card.body_height * 0.5 - 7 : 6
        pin_id: card.has_value_out ? card.node_id * 64 + 32 : 0
        node_index: card.node_id
        direction: 2
        flow: false
        connected: card.value_out_connected
        type_code: card.value_out_type
    }
}
