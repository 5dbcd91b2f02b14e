import QtQuick

// A decorative ribbon across the window's top-right corner. It waits outside the window until
// started, then slides in diagonally once. Takes no pointer input.
Item {
    id: root

    property url picture: ""
    property real window_width: 0
    property real window_height: 0
    property bool started: false
    property real inset: -20

    width: window_width
    height: window_height

    Item {
        objectName: "corner_box"
        x: root.window_width - 120
        y: 0
        width: 120
        height: 120

        Item {
            id: slide
            objectName: "ribbon_slide"
            x: root.started ? -root.inset : 120
            y: root.started ? root.inset : -120
            width: 120
            height: 120
            rotation: 90
            Behavior on x { NumberAnimation { duration: 800; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1] } }
            Behavior on y { NumberAnimation { duration: 800; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1] } }

            Image {
                objectName: "ribbon_image"
                anchors.fill: parent
                source: root.picture
                sourceSize.width: 240
                sourceSize.height: 240
                smooth: true
                Accessible.role: Accessible.Graphic
                Accessible.name: ""
            }
        }
    }
}
