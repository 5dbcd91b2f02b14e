import QtQuick

// The on/off box of every settings row: "Enabled" on amber, "Disabled" on red. A click raises
// `clicked` and flips is_on, unless the page turns `flips` off to write its form field instead.
Item {
    id: root

    property bool is_on: false
    // The row's caption names the box for assistive technology.
    property string caption: ""
    property bool flips: true

    signal clicked()

    readonly property string label: is_on ? "Enabled" : "Disabled"

    // The frame (2 px) and 2 px of air on each side of the word.
    readonly property int inset: 4
    implicitWidth: Math.ceil(label_metrics.advanceWidth)
    implicitHeight: Math.max(25, Math.ceil(text_item.implicitHeight))

    TextMetrics { id: label_metrics; font.pixelSize: 13; text: root.label }

    Accessible.role: Accessible.CheckBox
    Accessible.name: caption
    Accessible.checkable: true
    Accessible.checked: is_on

    onClicked: {
        if (flips)
            is_on = !is_on
    }

    MouseArea {
        anchors.fill: parent
        onClicked: root.clicked()
    }

    Rectangle {
        objectName: "box"
        anchors.fill: parent
        color: root.is_on ? "#3d2f10" : "#320000"
        border.width: 2
        border.color: root.is_on ? "#f5be41" : "#c80000"
    }

    // Inside the frame with a little air; a narrow box shrinks the word to 10 px, then cuts it.
    Text {
        id: text_item
        objectName: "label"
        width: Math.max(0, Math.min(Math.ceil(label_metrics.advanceWidth), root.width - 2 * root.inset))
        height: Math.ceil(implicitHeight)
        x: (root.width - width) / 2
        y: (root.height - height) / 2
        text: root.label
        textFormat: Text.PlainText
        font.pixelSize: 13
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 10
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignHCenter
        color: "#c8c8c8"
    }
}
