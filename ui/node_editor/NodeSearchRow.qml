import QtQuick

// One row of the node search results: a group heading (catalogue_index < 0) or an entry that the
// pointer highlights and a click adds.
Rectangle {
    id: row

    required property var popup
    required property int index
    required property string label
    required property int catalogue_index
    readonly property bool heading: catalogue_index < 0

    width: 268
    height: 22
    radius: 3
    color: popup.highlight === index ? "#3d3d3d" : "#00000000"
    objectName: "search_row_" + index

    Text {
        x: row.heading ? 6 : 18
        anchors.verticalCenter: parent.verticalCenter
        text: row.label
        textFormat: Text.PlainText
        color: row.heading ? "#f5a623" : "#e0e0e0"
        font.pixelSize: row.heading ? 10 : 12
        font.weight: row.heading ? Font.Bold : Font.Normal
        renderType: Text.QtRendering
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    MouseArea {
        anchors.fill: parent
        visible: !row.heading
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        // A move inside counts too: entering under a pointer that rests is ignored.
        onEntered: row.popup.hover_row(row.index, mapToItem(null, mouseX, mouseY))
        onPositionChanged: (mouse) => row.popup.hover_row(row.index, mapToItem(null, mouse.x, mouse.y))
        onClicked: row.popup.pick_row(row.index)
    }
}
