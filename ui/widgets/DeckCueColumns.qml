import QtQuick

// Three columns at half, quarter and quarter of the width with 2 px dividers; shared by the cue
// table's header and its rows.
Rectangle {
    id: root

    property string first: ""
    property string second: ""
    property string third: ""
    property bool elide_first: false
    // Fixed titles (the header) shrink to fit a narrow column, down to 9 px, then end in an
    // ellipsis, instead of being cut at both edges.
    property bool fit_text: false

    Item {
        width: root.width / 2
        height: root.height
        clip: true
        Text {
            x: 5
            y: 5
            width: root.width / 2 - (root.fit_text ? 10 : 0)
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
    Rectangle { objectName: "divider1"; x: root.width / 2; width: 2; height: root.height; color: "#646464" }
    Item {
        x: root.width / 2
        width: root.width / 4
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
    Rectangle { objectName: "divider2"; x: root.width * 3 / 4; width: 2; height: root.height; color: "#646464" }
    Item {
        x: root.width * 3 / 4
        width: root.width / 4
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
