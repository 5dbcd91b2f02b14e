import QtQuick

// Three columns with 2 px dividers, at half, quarter and quarter of the width, or with the second
// and third as wide as their owner measured for their texts and the first taking the rest; shared
// by the cue table's header and its rows.
Rectangle {
    id: root

    // Below 0: a quarter of the width.
    property real second_width: -1
    property real third_width: -1
    readonly property real second_cell: second_width >= 0 ? second_width : width / 4
    readonly property real third_cell: third_width >= 0 ? third_width : width / 4
    readonly property real first_cell: Math.max(0, width - second_cell - third_cell)

    property string first: ""
    property string second: ""
    property string third: ""
    property bool elide_first: false
    // Fixed titles (the header) shrink to fit a narrow column, down to 9 px, then end in an
    // ellipsis, instead of being cut at both edges.
    property bool fit_text: false

    Item {
        width: root.first_cell
        height: root.height
        clip: true
        Text {
            x: 5
            y: 5
            width: root.first_cell - (root.fit_text || root.second_width >= 0 ? 10 : 0)
            height: root.height - 10
            objectName: "first_text"
            text: root.first
            textFormat: Text.PlainText
            font.pixelSize: 12
            fontSizeMode: root.fit_text ? Text.HorizontalFit : Text.FixedSize
            minimumPixelSize: 9
            color: Theme.text_color
            verticalAlignment: Text.AlignVCenter
            elide: root.elide_first || root.fit_text ? Text.ElideRight : Text.ElideNone
        }
    }
    Rectangle { objectName: "divider1"; x: root.first_cell; width: 2; height: root.height; color: "#646464" }
    Item {
        x: root.first_cell
        width: root.second_cell
        height: root.height
        clip: true
        Text {
            y: 5
            width: parent.width
            height: root.height - 10
            objectName: "second_text"
            text: root.second
            textFormat: Text.PlainText
            font.pixelSize: 12
            fontSizeMode: root.fit_text ? Text.HorizontalFit : Text.FixedSize
            minimumPixelSize: 9
            color: Theme.text_color
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: root.fit_text ? Text.ElideRight : Text.ElideNone
        }
    }
    Rectangle { objectName: "divider2"; x: root.first_cell + root.second_cell; width: 2; height: root.height; color: "#646464" }
    Item {
        x: root.first_cell + root.second_cell
        width: root.third_cell
        height: root.height
        clip: true
        Text {
            y: 5
            width: parent.width
            height: root.height - 10
            objectName: "third_text"
            text: root.third
            textFormat: Text.PlainText
            font.pixelSize: 12
            fontSizeMode: root.fit_text ? Text.HorizontalFit : Text.FixedSize
            minimumPixelSize: 9
            color: Theme.text_color
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: root.fit_text ? Text.ElideRight : Text.ElideNone
        }
    }
}
