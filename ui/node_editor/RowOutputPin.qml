import QtQuick
import "NodeCardMath.js" as NodeCardMath

// The output of one argument row on the card's right edge: a branch's flow output or a value
// output (a loop's variable); the card makes it only for a row that has one.
NodePin {
    required property var host
    required property int index
    required property int out_type
    required property bool is_branch
    required property bool out_connected

    graph_view: host.graph_view
    objectName: "row_output_pin_" + index
    x: host.output_pin_x
    y: NodeCardMath.row_y(host.rows_top, index) + 3
    pin_id: index >= 0 ? host.node_id * 64 + 34 + index : 0
    node_index: host.node_id
    direction: 2
    flow: is_branch
    connected: out_connected
    type_code: out_type
}
