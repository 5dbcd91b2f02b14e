import QtQuick

// One node of the graph: its full or compact body, its flow and value-output pins and each
// argument row's input and output pins. A press on an unselected card selects it, a click on a
// selected one leaves it alone selected; a drag moves it and the rest of the selection. Edits in
// its rows go to the node editor with the node's id.
Item {
    id: card

    required property var graph_view
    required property int index
    required property int node_id
    required property string title
    required property string detail
    required property string symbol
    required property var values
    required property bool extensible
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

    // The row's width, widened where a compact body's links need more (its size counts values).
    // A compact body tells it when built, and a card out of view keeps the width it last had.
    property real compact_least_width: 0
    readonly property real card_width: compact ? Math.max(body_width, compact_least_width) : body_width
    readonly property real input_pin_x: compact ? 0 : 5
    readonly property real output_pin_x: card_width - 14 - (compact ? 0 : 5)
    // Where the full body's rows begin below its comment line.
    readonly property real rows_top: detail !== "" ? 16 : 0
    // The offset while this card moves with a dragged selection, graph units.
    readonly property bool moving: graph_view.drag_active && (selected || graph_view.drag_node === node_id)
    x: node_x + (moving ? graph_view.drag_dx : 0)
    y: node_y + (moving ? graph_view.drag_dy : 0)
    width: card_width
    height: body_height
    objectName: "node_card_" + node_id

    // The body, its pins and its pointer areas exist while the card is near the view (the view's
    // build area), while it is dragged or a wire is drawn from it, and while one of its fields
    // holds the keyboard; elsewhere the card only reports where it stands, and its wires end at
    // the places its pins would have.
    // The model's width, not the widened one: the body a built card makes may widen it, which
    // must not decide again whether it is built.
    readonly property bool near_view: x < graph_view.build_x1 && x + body_width > graph_view.build_x0
                                      && y < graph_view.build_y1 && y + body_height > graph_view.build_y0
    readonly property bool built: near_view || content.activeFocus
                                  || (graph_view.drag_active && graph_view.drag_node === node_id)
                                  || (graph_view.wire_dragging && Math.floor(graph_view.wire_source / 64) === node_id)

    readonly property var bridge: graph_view.bridge
    readonly property bool editable: graph_view.editable

    Accessible.role: Accessible.ListItem
    Accessible.name: "Node " + node_id
    Accessible.selectable: true
    Accessible.selected: selected

    // Where the card stands now, a drag included, so its wires end at its pins while it moves.
    function report_rect() {
        graph_view.report_node(node_id, x, y, card_width, body_height)
    }
    onXChanged: report_rect()
    onYChanged: report_rect()
    onCard_widthChanged: {
        report_rect()
        if (content.activeFocus)
            graph_view.keep_card_in_view(x, card_width)
    }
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

    Loader {
        id: content
        objectName: "card_content"
        anchors.fill: parent
        active: card.built
        sourceComponent: Item {

            // Takes the right button too, for a press on the card, its pins and fields: it gives the graph
            // the keyboard and nothing else, where on the empty canvas it opens the node search.
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                preventStealing: true
                property point press_at
                property bool dragging: false
                property bool was_selected: false
                property bool additive: false
                onPressed: (mouse) => {
                    if (mouse.button !== Qt.LeftButton)
                        return
                    press_at = mapToItem(card.graph_view.canvas, mouse.x, mouse.y)
                    dragging = false
                    was_selected = card.selected
                    additive = (mouse.modifiers & Qt.ShiftModifier) !== 0
                    // A selected card keeps the selection whole until the release, so a drag moves it all.
                    if (additive || !card.selected)
                        card.graph_view.click_node(card.node_id, additive)
                }
                onPositionChanged: (mouse) => {
                    if (!(pressedButtons & Qt.LeftButton) || !card.graph_view.editable)
                        return
                    const p = mapToItem(card.graph_view.canvas, mouse.x, mouse.y)
                    const dx = p.x - press_at.x
                    const dy = p.y - press_at.y
                    if (!dragging && (Math.abs(dx) > 5 || Math.abs(dy) > 5)) {
                        dragging = true
                        card.graph_view.begin_node_drag(card.node_id)
                    }
                    if (dragging)
                        card.graph_view.move_node_drag(dx / card.graph_view.zoom, dy / card.graph_view.zoom)
                }
                onReleased: (mouse) => {
                    if (mouse.button !== Qt.LeftButton)
                        return
                    if (dragging)
                        card.graph_view.finish_node_drag()
                    else if (was_selected && !additive)
                        card.graph_view.click_node(card.node_id, false)
                    dragging = false
                }
                onCanceled: {
                    if (dragging)
                        card.graph_view.cancel_node_drag()
                    dragging = false
                }
            }

            Loader {
                objectName: "full_body"
                active: !card.compact
                sourceComponent: NodeListEditor {
                    title: card.title
                    comment: card.detail
                    node_kind: card.category
                    selected: card.selected
                    editable: card.editable
                    can_add_argument: card.extensible
                    arguments: card.values
                    card_width: card.card_width
                    zoom: card.graph_view.picture_zoom
                    card_height: card.body_height
                    header_pin_left: card.has_flow_in
                    header_pin_right: card.has_flow_out || card.has_value_out
                    onAdd_argument: if (card.bridge) card.bridge.add_argument(card.node_id)
                    onRemove_argument: (i) => { if (card.bridge) card.bridge.remove_argument(card.node_id, i) }
                    onArgument_choice_clicked: if (card.bridge) card.bridge.toggle_loop_order(card.node_id)
                    onArgument_value_edited: (i, text) => { if (card.bridge) card.bridge.set_value_text(card.node_id, i, text) }
                    onArgument_mode_toggled: (i) => { if (card.bridge) card.bridge.toggle_quote(card.node_id, i) }
                    onArgument_name_edited: (i, text) => { if (card.bridge) card.bridge.set_value_name(card.node_id, i, text) }
                }
            }
            Loader {
                objectName: "compact_body"
                active: card.compact
                sourceComponent: CompactNodeBody {
                    onLeast_widthChanged: card.compact_least_width = least_width
                    Component.onCompleted: card.compact_least_width = least_width
                    title: card.symbol !== "" ? card.symbol : card.title
                    body_width: card.card_width
                    body_height: card.body_height
                    editable: card.editable
                    selected: card.selected
                    lines: card.values
                    onLine_edited: (i, text) => { if (card.bridge) card.bridge.set_value_text(card.node_id, i, text) }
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
            // A row's pin exists only while it shows; a hidden one's wires end at its place all the same.
            Repeater {
                objectName: "row_input_pins"
                model: card.values
                delegate: Loader {
                    id: input_slot
                    required property int index
                    required property int in_type
                    required property bool has_input
                    required property bool in_connected
                    active: has_input
                    sourceComponent: RowInputPin {
                        host: card
                        index: input_slot.index
                        in_type: input_slot.in_type
                        in_connected: input_slot.in_connected
                    }
                }
            }
            Repeater {
                objectName: "row_output_pins"
                model: card.values
                delegate: Loader {
                    id: output_slot
                    required property int index
                    required property int out_type
                    required property bool has_output
                    required property bool is_branch
                    required property bool out_connected
                    active: has_output || is_branch
                    sourceComponent: RowOutputPin {
                        host: card
                        index: output_slot.index
                        out_type: output_slot.out_type
                        is_branch: output_slot.is_branch
                        out_connected: output_slot.out_connected
                    }
                }
            }

            // Over everything: a press anywhere on the card, on its buttons too, first gives the graph the
            // keyboard, unless it lands in the field that holds it; the press then goes on to what is below.
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.AllButtons
                onPressed: (mouse) => {
                    const held = card.Window.activeFocusItem
                    const at = held ? mapToItem(held, mouse.x, mouse.y) : null
                    if (!held || !held.contains(at))
                        card.graph_view.focus_graph()
                    mouse.accepted = false
                }
            }
        }
    }
}
