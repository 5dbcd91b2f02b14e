import QtQuick
import Nembra.Ui

// Which output channels carry LTC A, LTC B and the metronome: one row per source, one column per
// channel, each cell one bit of that source's mask. Bits of channels not shown are kept.
Rectangle {
    id: root

    property int channel_count: 2
    property int ltc_channel_mask: 0
    property int ltc_b_channel_mask: 0
    property int metro_channel_mask: 0

    // A click asks for one mask with one bit flipped; the owner writes it to the form.
    signal mask_changed(string field, int mask)

    readonly property int shown_count: Math.max(0, Math.min(channel_count, SettingsMath.max_routed_channels))
    readonly property real cells_width: Math.max(0, width - 8 - 80 - 2)
    readonly property var sources: [
        { label: "LTC A", field: "ltc_channel_mask" },
        { label: "LTC B", field: "ltc_b_channel_mask" },
        { label: "Metro", field: "metro_channel_mask" }
    ]

    function mask_of(field) {
        return field === "ltc_channel_mask" ? ltc_channel_mask
             : field === "ltc_b_channel_mask" ? ltc_b_channel_mask : metro_channel_mask
    }

    color: "#1e1e1e"
    implicitWidth: 90 + header_metrics.advanceWidth * shown_count + 2 * Math.max(0, shown_count - 1)
    implicitHeight: 150 + (overflow_line.visible ? overflow_line.height + 2 : 0)

    TextMetrics {
        id: header_metrics
        font.pixelSize: 12
        text: "Ch " + Math.max(1, root.shown_count)
    }

    Column {
        x: 4
        y: 4
        width: root.width - 8
        spacing: 2

        Item {
            width: parent.width
            height: 28
            Repeater {
                model: root.shown_count
                Item {
                    required property int index
                    x: 82 + index * (root.cells_width / root.shown_count)
                    width: root.cells_width / root.shown_count
                    height: 28
                    Text {
                        objectName: "channel_header"
                        anchors.centerIn: parent
                        text: "Ch " + (parent.index + 1)
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: "#b4b4b4"
                    }
                }
            }
        }

        Repeater {
            model: root.sources
            Item {
                id: source_row
                required property var modelData
                readonly property int mask: root.mask_of(modelData.field)
                // The column's width: a row being destroyed has no parent any more.
                width: root.width - 8
                height: 36
                Text {
                    x: 4
                    anchors.verticalCenter: parent.verticalCenter
                    text: source_row.modelData.label
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    color: "#c8c8c8"
                }
                Item {
                    objectName: "cells"
                    x: 82
                    width: root.cells_width
                    height: 36
                    Repeater {
                        model: root.shown_count
                        RoutingCell {
                            required property int index
                            objectName: "cell_" + source_row.modelData.field + "_" + index
                            name: source_row.modelData.label + " Ch " + (index + 1)
                            x: index * (root.cells_width / root.shown_count) + 2
                            width: root.cells_width / root.shown_count - 2
                            height: 36
                            active: SettingsMath.channel_routed(source_row.mask, index)
                            onToggled: root.mask_changed(source_row.modelData.field,
                                                         SettingsMath.toggle_channel(source_row.mask, index))
                        }
                    }
                }
            }
        }

        Text {
            id: overflow_line
            objectName: "overflow_line"
            visible: root.channel_count > SettingsMath.max_routed_channels
            width: parent.width
            text: "Channels above 32 can't be routed"
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: "#b4b4b4"
        }
    }
}
