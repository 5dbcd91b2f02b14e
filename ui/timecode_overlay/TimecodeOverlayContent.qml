import QtQuick
import QtQuick.Window
import Nembra.Ui

// The overlay's content: the live timecode alone, on nothing. A left press moves the window, a
// right release hides it; the edges resize it. A grip mark shows in the corner while the pointer
// is over the window.
Item {
    id: root

    property string timecode_text: "00:00:00:00"
    property bool live: false
    property bool show_resize_handles: false
    property bool show_drag_area: false

    signal drag_window()
    signal close_window()
    signal resize_drag(int edge)
    signal resize_window(real width, real height)

    // The window's size; the content lies 8 px inside it.
    readonly property real window_width: width + 16
    readonly property real window_height: height + 16
    readonly property real fit_size: WidgetMath.overlay_digit_size(window_width, window_height)
    // Assigned, not bound, so a layout pass that measures the text never resizes it.
    property real digit_size: 0
    property bool chrome_hovered: false
    readonly property bool grip_shown: (show_resize_handles || show_drag_area) && (area.containsMouse || chrome_hovered)

    function size_digits() {
        digit_size = WidgetMath.fit_text_size(fit_size, width, height, measured.advanceWidth, measured.height, 100)
    }

    onFit_sizeChanged: size_digits()
    onWidthChanged: size_digits()
    onHeightChanged: size_digits()
    Component.onCompleted: size_digits()

    // The text measured at 100 px: the digits are capped to what fits the content box.
    TextMetrics {
        id: measured
        font.family: "7-Segment"
        font.pixelSize: 100
        text: root.timecode_text
        onAdvanceWidthChanged: root.size_digits()
    }

    Item {
        anchors.fill: parent
        clip: true
        Text {
            objectName: "digits"
            anchors.fill: parent
            text: root.timecode_text
            textFormat: Text.PlainText
            font.family: "7-Segment"
            font.pixelSize: Math.max(1, Math.floor(root.digit_size))
            color: root.live ? "#8cd28c" : "#ffffff"
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.NoWrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    MouseArea {
        id: area
        objectName: "pointer_area"
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onPressed: (mouse) => {
            if (mouse.button === Qt.LeftButton)
                root.drag_window()
        }
        // A right click hides it: the release has to land on the overlay too.
        onReleased: (mouse) => {
            if (mouse.button === Qt.RightButton && contains(Qt.point(mouse.x, mouse.y)))
                root.close_window()
        }
    }

    Item {
        objectName: "grip_mark"
        visible: root.grip_shown
        x: root.window_width - 8 - 15
        y: root.window_height - 8 - 15
        width: 15
        height: 15
        Rectangle { y: 10; width: 12; height: 2; color: "#000000" }
        Rectangle { x: 10; width: 2; height: 12; color: "#000000" }
    }

    Loader {
        x: -8
        y: -8
        width: root.window_width
        height: root.window_height
        active: root.show_resize_handles
        sourceComponent: WindowResizeHandles {
            onResize_drag: (edge) => root.resize_drag(edge)
            onHoveredChanged: root.chrome_hovered = hovered
        }
        onActiveChanged: if (!active) root.chrome_hovered = false
    }
    Loader {
        x: -8
        y: -8
        width: root.window_width
        height: root.window_height
        active: root.show_drag_area
        sourceComponent: WindowDragArea {
            onResize_window: (w, h) => root.resize_window(w, h)
            onHoveredChanged: root.chrome_hovered = hovered
        }
    }
}
