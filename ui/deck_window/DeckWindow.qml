import QtQuick
import QtQuick.Window
import QtQuick.Layouts
import Nembra.Ui
import "DeckWindowMath.js" as DeckWindowMath

// One deck popped out of the main window, frameless and on top: the full deck panel when wide,
// the compact view when narrow, on the window's own bridge.
Window {
    id: window

    property var bridge: null
    property int deck_index: 0
    property var waveform_bank: null
    property bool resizable: true
    property bool maximizable: false
    property bool show_resize_handles: false
    property bool show_resize_grips: false
    readonly property real ui_scale: DeckWindowMath.ui_scale(width, height)

    // The full panel's own minimum width, from when it last showed (about 560 at scale 1), as it
    // can be at the window's scale: a minimum measured large stands for that size only.
    property real kept_full_minimum: 560
    property real kept_full_minimum_scale: 1
    readonly property real full_minimum_width: DeckWindowMath.full_minimum_at(kept_full_minimum,
                                                                               kept_full_minimum_scale, ui_scale)
    readonly property bool wide: DeckWindowMath.shows_full_panel(width, full_minimum_width)
    readonly property var panel: panel_loader.item

    // Read once the swap that created the panel, or a change of size, has settled, so the choice
    // never feeds itself and the minimum is the one at the scale it was measured at.
    function keep_full_minimum() {
        if (!panel || panel.objectName !== "full_panel")
            return
        kept_full_minimum = panel.reported_minimum_width
        kept_full_minimum_scale = ui_scale
    }
    function note_full_minimum() {
        if (!full_minimum_timer.running)
            full_minimum_timer.start()
    }
    Timer {
        id: full_minimum_timer
        interval: 0
        onTriggered: keep_full_minimum()
    }
    onUi_scaleChanged: note_full_minimum()

    signal drag_window()
    signal close_window()
    signal resize_drag(int direction)
    signal resize_window(real width, real height)

    title: "Deck " + (deck_index + 1)
    flags: Qt.Window | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    // Wide enough for the full panel with room for its title.
    width: 800
    height: 300
    minimumWidth: 300
    minimumHeight: DeckWindowMath.minimum_height(panel ? panel.shown_minimum_height : 0)
    color: "#141414"
    visible: false
    // Narrowed to the compact view: grow to fit its footer.
    onMinimumHeightChanged: if (height < minimumHeight) height = minimumHeight

    Item {
        id: container
        objectName: "content"
        x: 8
        y: 8
        width: window.width - 16
        height: window.height - 16

        MouseArea {
            objectName: "background"
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            onPressed: (mouse) => { if (mouse.button === Qt.LeftButton) window.drag_window() }
            // A right click hides it: the release has to land on the window too.
            onReleased: (mouse) => {
                if (mouse.button === Qt.RightButton && contains(Qt.point(mouse.x, mouse.y)))
                    window.close_window()
            }
        }
        Loader {
            id: panel_loader
            width: container.width
            height: container.height
            sourceComponent: window.wide ? full_panel : compact_view
        }
    }
    Component {
        id: full_panel
        DeckPanelB {
            objectName: "full_panel"
            readonly property real shown_minimum_height: Math.max(Layout.minimumHeight, 120 * window.ui_scale)
            bridge: window.bridge
            deck_number: window.deck_index + 1
            // A deck on a screen of its own: the timecode grows with the window like the texts beside it.
            timecode_scale: DeckWindowMath.timecode_scale(window.ui_scale)
            readonly property real reported_minimum_width: Layout.minimumWidth
            onReported_minimum_widthChanged: window.note_full_minimum()
            Component.onCompleted: window.note_full_minimum()
        }
    }
    Component {
        id: compact_view
        CompactDeck {
            objectName: "compact_view"
            readonly property real shown_minimum_height: minimum_height
            bridge: window.bridge
            deck_number: window.deck_index + 1
        }
    }
    Loader {
        anchors.fill: parent
        active: window.show_resize_handles
        sourceComponent: WindowResizeHandles {
            onResize_drag: (direction) => window.resize_drag(direction)
        }
    }
    Loader {
        anchors.fill: parent
        active: window.show_resize_grips
        sourceComponent: WindowDragArea {
            onResize_window: (w, h) => window.resize_window(w, h)
        }
    }
}
