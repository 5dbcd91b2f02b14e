import QtQuick
import "WidgetMath.js" as WidgetMath

// Large timecode read-out in the seven-segment font; the digit size follows the height.
Item {
    id: root

    property string text: "00:00:00:00"
    property color color: "#c8c8c8"
    // Recomputed whenever the height changes to a new value; a direct assignment holds until then.
    // A host that sizes the digits itself sets sized_by_host, and its font_size then stands.
    property real font_size: 150
    property bool sized_by_host: false

    signal right_pressed()

    property real _sized_for: NaN

    height: 150
    implicitWidth: Math.ceil(digits.implicitWidth)
    implicitHeight: Math.ceil(digits.implicitHeight)

    function follow_height() {
        if (sized_by_host || height === _sized_for)
            return
        _sized_for = height
        font_size = WidgetMath.seven_segment_font_size(height)
    }

    onHeightChanged: follow_height()
    Component.onCompleted: follow_height()

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onPressed: (mouse) => {
            if (mouse.button === Qt.RightButton)
                root.right_pressed()
        }
    }

    Item {
        anchors.fill: parent
        clip: true
        Text {
            id: digits
            objectName: "digits"
            anchors.fill: parent
            text: root.text
            textFormat: Text.PlainText
            font.family: "7-Segment"
            font.pixelSize: Math.max(1, root.font_size)
            color: root.color
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.NoWrap
        }
    }
}
