import QtQuick
import Nembra.Ui
import "MainLayout.js" as MainLayout

// The wide bar under the top row: the show timecode centred, the project name at the left, the
// layout and settings buttons at the right.
Item {
    id: bar

    property var bridge: null
    property real window_width: width
    property real window_height: 900
    property real ui_scale: 1.0
    property bool stacked_layout: false
    // The clock's text measured at a font size of 100 (0: unmeasured, no fitting).
    property real digits_width_at_100: 0
    property real digits_height_at_100: 0

    signal toggle_layout()
    signal open_settings()
    signal open_timecode_overlay()
    signal name_finished()

    readonly property real display_size: MainLayout.bar_clock_display_size(window_width, window_height)
    // The size the window's dimensions ask for, shrunk so the digits fit the bar whole: a low bar
    // (small windows) must not cut them, nor may they run under the project field.
    readonly property real clock_font_size: MainLayout.fitted_font_size(
        Math.min(0.88 * display_size, 150), MainLayout.bar_clock_free_width(window_width),
        digits_width_at_100, height, digits_height_at_100)
    readonly property real clock_width: Math.max(clock.implicitWidth, 0.1 * window_width)

    readonly property real minimum_height: Math.max(56 * ui_scale, 50)
    readonly property real preferred_height: 136 * ui_scale

    onClock_font_sizeChanged: clock.font_size = clock_font_size

    SevenSegmentTimecode {
        id: clock
        objectName: "bar_clock"
        x: (bar.window_width - width) / 2
        y: 0
        width: bar.clock_width
        height: bar.height
        text: bar.bridge ? bar.bridge.clock_text : "00:00:00:00"
        color: bar.bridge && bar.bridge.clock_lit ? "#8cd28c" : "#c8c8c8"
        // The digits follow the bar's clock size, not the widget's height rule.
        onHeightChanged: font_size = bar.clock_font_size
        Component.onCompleted: font_size = bar.clock_font_size
        onRight_pressed: bar.open_timecode_overlay()
    }

    Item {
        x: 10
        y: 0
        width: 176
        height: 50
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: 176
            spacing: 2
            Text {
                objectName: "project_label"
                width: 176
                text: "Project:"
                color: "#969696"
                font.pixelSize: MainLayout.legible(12 * bar.ui_scale)
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            ProjectNameField {
                id: name_field
                objectName: "project_name_field"
                width: 176
                height: 26
                font.pixelSize: MainLayout.legible(14 * bar.ui_scale)
                bridge: bar.bridge
                onFinished: bar.name_finished()
            }
        }
    }

    IconButton {
        objectName: "layout_button"
        x: bar.window_width - 125
        y: 0
        width: 50
        height: 50
        // The icon names the arrangement a click switches to.
        icon: bar.stacked_layout ? "qrc:/qt/qml/Nembra/Ui/icons/layout_grid.svg"
                                 : "qrc:/qt/qml/Nembra/Ui/icons/layout_list.svg"
        onClicked: bar.toggle_layout()
    }
    IconButton {
        objectName: "bar_settings_button"
        x: bar.window_width - 65
        y: 0
        width: 50
        height: 50
        icon: "qrc:/qt/qml/Nembra/Ui/icons/cog.svg"
        onClicked: bar.open_settings()
    }
}
