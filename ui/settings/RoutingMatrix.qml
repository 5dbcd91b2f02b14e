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

    // The header row: an 80 px spacer, then one header per channel as wide as its name, 2 apart;
    // width beyond that is shared equally among the headers. The cells below take equal shares of
    // the cell box instead, so a header need not line up exactly with its cells.
    readonly property var header_text_widths: {
        const widths = []
        for (let i = 0; i < shown_count; ++i)
            widths.push(Math.ceil(header_font.advanceWidth("Ch " + (i + 1))))
        return widths
    }
    readonly property real header_row_minimum: 80 + 2 * shown_count
                                                + header_text_widths.reduce((sum, w) => sum + w, 0)
    readonly property var header_boxes: {
        const grow = shown_count > 0 ? Math.max(0, width - 8 - header_row_minimum) / shown_count : 0
        const boxes = []
        let x = 82
        for (const w of header_text_widths) {
            boxes.push({ x: x, width: w + grow })
            x += w + grow + 2
        }
        return boxes
    }

    color: "#1e1e1e"
    implicitWidth: Math.max(header_row_minimum, 82) + 8
    implicitHeight: 150 + (overflow_line.visible ? overflow_line.height + 2 : 0)

    FontMetrics {
        id: header_font
        font.pixelSize: 12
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
                    id: header
                    required property int index
                    readonly property var box: root.header_boxes[index] || { x: 0, width: 0 }
                    objectName: "header_" + index
                    x: box.x
                    width: box.width
                    height: 28
                    Text {
                        objectName: "channel_header"
                        anchors.centerIn: parent
                        text: "Ch " + (header.index + 1)
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: "#b4b4b4"
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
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
