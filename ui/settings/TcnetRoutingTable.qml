import QtQuick
import QtQuick.Layouts
import Nembra.Ui

// Which source feeds each TCNet layer: a column per layer, a row per deck and "Live". A click
// lights the cell (the column's other cell goes dark) or, on the lit one, leaves the layer empty.
Rectangle {
    id: root

    property int routing: LinkTcnetMath.default_routing
    property int deck_count: 4

    signal routing_edited(int routing)

    readonly property var rows: LinkTcnetMath.routing_rows(deck_count)

    color: "#1e1e1e"
    implicitHeight: 4 + 28 + rows.length * 34 + 4
    implicitWidth: 8 + Math.max(82, header.implicitWidth)

    function click(layer, source) {
        routing_edited(LinkTcnetMath.toggle_layer_source(routing, layer, source))
    }

    ColumnLayout {
        x: 4
        y: 4
        width: root.width - 8
        spacing: 2

        RowLayout {
            id: header
            spacing: 2
            Layout.fillWidth: true
            Layout.preferredHeight: 28
            Item { Layout.preferredWidth: 80; Layout.preferredHeight: 28 }
            Repeater {
                model: LinkTcnetMath.layers
                Item {
                    required property string modelData
                    Layout.fillWidth: true
                    Layout.preferredHeight: 28
                    Layout.minimumWidth: Math.ceil(layer_text.implicitWidth)
                    implicitWidth: Math.ceil(layer_text.implicitWidth)
                    Text {
                        id: layer_text
                        anchors.centerIn: parent
                        text: parent.modelData
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: "#b4b4b4"
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }
        }

        LayoutRepeater {
            model: root.rows
            Item {
                id: source_row
                required property var modelData
                objectName: "row_" + modelData.label
                Layout.fillWidth: true
                Layout.preferredHeight: 32
                Text {
                    x: 4
                    anchors.verticalCenter: parent.verticalCenter
                    text: source_row.modelData.label
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    color: "#c8c8c8"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Item {
                    id: cell_area
                    x: 82
                    width: source_row.width - 82
                    height: 32
                    Repeater {
                        model: 7
                        Rectangle {
                            required property int index
                            readonly property bool selected:
                                LinkTcnetMath.layer_source(root.routing, index) === source_row.modelData.source
                            objectName: "cell_" + index
                            x: index * cell_area.width / 7 + 2
                            width: cell_area.width / 7 - 2
                            height: 32
                            color: selected ? "#287828" : "#323232"
                            border.width: 1
                            border.color: "#505050"
                            MouseArea {
                                anchors.fill: parent
                                onClicked: root.click(parent.index, source_row.modelData.source)
                            }
                        }
                    }
                }
            }
        }
    }
}
