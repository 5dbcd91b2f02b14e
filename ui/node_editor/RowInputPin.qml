import QtQuick
import "NodeCardMath.js" as NodeCardMath

// The value input of one argument row, on the card's left edge level with its row; the card
// makes it only for a row that takes an input.
NodePin {
    required property var host
    required property int index
    required property int in_type
    required property bool in_connected

    graph_view: host.graph_view
    objectName: "row_input_pin_" + index
    x: host.input_pin_x
    y: host.compact ? NodeCardMath.compact_line_y(index) + 2 : NodeCardMath.row_y(host.rows_top, index) + 3
    // A delegate leaving the model sees index -1 first: its id must not become another pin's.
    pin_id: index >= 0 ? host.node_id * 64 + 2 + index : 0
    node_index: host.node_id
    direction: 1
    flow: false
    connected: in_connected
    type_code: in_type
}
