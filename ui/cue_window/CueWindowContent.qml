import QtQuick
import Nembra.Ui
import "CueWindowMath.js" as CueWindowMath

// The next cue's label over its countdown, sized to the panel. A fired cue shows in white and fades;
// then the panel stays blank until the label or the countdown changes.
Rectangle {
    id: root

    property var bridge: null
    property string cue_label: bridge ? bridge.cue_text : ""
    property int countdown: bridge ? bridge.cue_number : 0
    readonly property bool in_beats: bridge ? bridge.cue_flag : false
    readonly property string fired_label: bridge ? bridge.cue_message : ""
    readonly property int fired_count: bridge ? bridge.cue_message_serial : 0

    // Times a test may shorten: the fade starts after fade_delay and lasts fade_duration.
    property int fade_delay: 200
    property int fade_duration: 1500
    property int flash_interval: 334

    property bool flash_active: false
    // Blank until something is announced: no cue exists before the first label.
    property bool awaiting_next_cue: true
    property bool flash_light: false

    readonly property int display_state: CueWindowMath.display_state(flash_active, awaiting_next_cue, countdown)
    readonly property real text_scale: CueWindowMath.text_scale(width, height)
    readonly property real inset: 0.04 * text_scale
    readonly property alias label_opacity: label_layer.opacity
    readonly property alias countdown_opacity: countdown_layer.opacity
    readonly property alias label_text: label.text
    readonly property alias countdown_text: count.text
    readonly property alias label_colour: label.color
    readonly property alias countdown_colour: count.color
    readonly property alias label_font_size: label.font.pixelSize
    readonly property alias countdown_font_size: count.font.pixelSize

    signal drag_window()
    signal close_window()

    color: "#000000"
    border.width: 2
    border.color: "#c8c8c8"
    clip: true

    // Values present when the display is built are history, not news.
    property bool ready: false
    Component.onCompleted: ready = true

    onFired_countChanged: {
        if (!ready)
            return
        flash_active = true
        awaiting_next_cue = true
        flash_timer.restart()
    }
    // A cue without a label is still a cue; only the deck's "no cue ahead" blanks the panel.
    onCountdownChanged: if (ready) awaiting_next_cue = CueWindowMath.no_cue_ahead(cue_label, countdown)
    onCue_labelChanged: if (ready) awaiting_next_cue = CueWindowMath.no_cue_ahead(cue_label, countdown)

    onDisplay_stateChanged: {
        fade.stop()
        if (display_state === CueWindowMath.FIRED) {
            fade.start()
        } else {
            label_layer.opacity = display_state === CueWindowMath.WAITING ? 0 : 1
        }
        flash_light = false
    }

    Timer {
        id: flash_timer
        interval: root.fade_delay + root.fade_duration
        onTriggered: root.flash_active = false
    }
    // Redraws only while the final count shows, and only at its own pace.
    Timer {
        objectName: "flash_clock"
        interval: root.flash_interval
        repeat: true
        running: root.display_state === CueWindowMath.FINAL_COUNT && root.visible && (!root.Window.window || root.Window.window.visible)
        onTriggered: root.flash_light = !root.flash_light
        onRunningChanged: root.flash_light = false
    }
    SequentialAnimation {
        id: fade
        PauseAnimation { duration: root.fade_delay }
        NumberAnimation { target: label_layer; property: "opacity"; to: 0; duration: root.fade_duration }
    }

    Item {
        id: label_row
        width: root.width
        height: root.height * 2 / 3
        clip: true
        Item {
            id: label_layer
            objectName: "label_layer"
            x: root.inset
            width: label.width
            height: label_row.height
            opacity: 0
            Text {
                id: label
                objectName: "label"
                width: root.width - 2 * root.inset
                height: label_row.height
                text: root.display_state === CueWindowMath.FIRED ? root.fired_label : root.cue_label
                textFormat: Text.PlainText
                font.family: "Arial"
                font.pixelSize: Math.max(1, 0.175 * root.text_scale)
                color: CueWindowMath.label_colour(root.display_state, root.flash_light)
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                // Both texts wrap between words and are never cut: what would not fit its row even
                // wrapped is set smaller until it does.
                wrapMode: Text.WordWrap
                fontSizeMode: Text.Fit
                minimumPixelSize: 1
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }
    Item {
        id: countdown_row
        y: label_row.height
        width: root.width
        height: root.height - label_row.height
        clip: true
        Item {
            id: countdown_layer
            objectName: "countdown_layer"
            x: root.inset
            width: count.width
            height: countdown_row.height
            opacity: root.display_state === CueWindowMath.NORMAL || root.display_state === CueWindowMath.FINAL_COUNT ? 1 : 0
            Text {
                id: count
                objectName: "countdown"
                width: root.width - 2 * root.inset
                height: countdown_row.height
                text: CueWindowMath.countdown_text(root.countdown, root.in_beats)
                textFormat: Text.PlainText
                font.family: "Arial"
                font.pixelSize: Math.max(1, 0.25 * root.text_scale)
                color: CueWindowMath.countdown_colour(root.display_state, root.flash_light)
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                wrapMode: Text.WordWrap
                fontSizeMode: Text.Fit
                minimumPixelSize: 1
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }
    MouseArea {
        objectName: "panel_input"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onPressed: (mouse) => { if (mouse.button === Qt.LeftButton) root.drag_window() }
        // A right click hides it: the release has to land on the panel too.
        onReleased: (mouse) => {
            if (mouse.button === Qt.RightButton && contains(Qt.point(mouse.x, mouse.y)))
                root.close_window()
        }
    }
}
