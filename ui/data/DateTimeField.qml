import QtQuick
import "DateTimeMath.js" as DateTimeMath

// One end of the export range: shows its date-time and opens a picker below itself when clicked.
// It only shows: an edit in the picker raises `changed`, and the window stores it and hands the
// new values back.
Item {
    id: root

    property int day: 1
    property int month: 1
    property int year: 2026
    property int hour: 0
    property int minute: 0

    signal changed(int day, int month, int year, int hour, int minute)

    readonly property string text: DateTimeMath.field_text(day, month, year, hour, minute)
    // The picker opened last, while it is open.
    property var picker: null
    readonly property real text_width: Math.ceil(metrics.advanceWidth)

    implicitWidth: text_width + 34
    implicitHeight: Math.max(20, Math.ceil(value_text.implicitHeight)) + 10

    function notify_changed(day, month, year, hour, minute) {
        changed(day, month, year, hour, minute)
    }

    function show_picker() {
        const open = picker
        picker = null
        if (open)
            open.close()
        picker = picker_component.createObject(root, { host: root })
        picker.open()
    }

    TextMetrics { id: metrics; font: value_text.font; text: root.text }

    MouseArea {
        anchors.fill: parent
        onClicked: root.show_picker()
    }

    Rectangle {
        anchors.fill: parent
        color: "#141414"
        radius: 3
        clip: true

        Text {
            id: value_text
            objectName: "value_text"
            x: 8
            y: 5
            width: Math.max(0, root.width - 34)
            height: root.height - 10
            text: root.text
            color: "#ffffff"
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        // Two open triangles, up over down, drawn into 10 x 20 from a 10 x 17 outline.
        Canvas {
            x: root.width - 18
            y: 5
            width: 10
            height: 20
            onPaint: {
                const c = getContext("2d")
                c.reset()
                c.scale(1, 20 / 17)
                c.strokeStyle = "#ffffff"
                c.lineWidth = 2
                c.beginPath()
                c.moveTo(0, 5); c.lineTo(5, 0); c.lineTo(10, 5); c.closePath()
                c.moveTo(0, 12); c.lineTo(5, 17); c.lineTo(10, 12); c.closePath()
                c.stroke()
            }
        }
    }

    Component {
        id: picker_component
        DateTimePicker {
            id: opened
            onClosed: if (root.picker === opened) root.picker = null
        }
    }
}
