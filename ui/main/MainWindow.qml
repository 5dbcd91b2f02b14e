import QtQuick
import QtQuick.Window
import Nembra.Ui
import "MainLayout.js" as MainLayout

// The program's main window. The program hands it its bridge as an initial property, sets
// stacked_layout and float_on_top from the settings and handles the callbacks below.
Window {
    id: window

    property var bridge: null
    property alias stacked_layout: content.stacked_layout
    property bool float_on_top: false
    // The renderer bank of the deck panels' waveforms (none: the panels show the rows' pictures).
    property var waveform_bank: null
    // The window's own scale: the widgets inside read it here, so other windows keep theirs.
    readonly property real ui_scale: content.ui_scale

    signal export_project()
    signal import_project()
    signal layout_changed(bool stacked)
    signal open_actions()
    signal open_chat()
    signal open_control_pad()
    signal open_cue_editor()
    signal open_cue_list()
    signal open_cue_window()
    signal open_feedback()
    signal open_midi_mapping()
    signal open_monitor()
    signal open_global_script()
    signal open_setlist()
    signal open_settings()
    signal open_timecode_b()
    signal open_timecode_overlay()

    title: "Nembra Viewer Pro"
    // The main column's fill: the window clears to it, so no full-window rectangle is drawn over
    // it on every frame.
    color: "#141414"
    flags: float_on_top ? (Qt.Window | Qt.WindowStaysOnTopHint) : Qt.Window
    width: 1200
    height: 900
    // Both give way to a smaller screen: the deck area scrolls what a lower window cannot hold, and
    // a window narrower than its content scrolls the whole content sideways, laid out at its
    // least width, so the top row's clock and every deck's buttons keep their sizes.
    minimumWidth: MainLayout.fitted_to_screen(content.minimum_width, Screen.width)
    minimumHeight: MainLayout.fitted_to_screen(content.minimum_height, Screen.height)
    visible: false
    // A screen smaller than the opening size gets a window that fits it, frame included.
    Component.onCompleted: {
        width = MainLayout.fitted_to_screen(width, Screen.width)
        height = MainLayout.fitted_to_screen(height, Screen.height)
    }
    // However the window got the keyboard (a click on its frame, the window manager's cycling),
    // the shortcuts have it, unless a text field already does.
    onActiveChanged: if (active) content.take_keys(activeFocusItem)

    Flickable {
        id: side_view
        objectName: "side_view"
        anchors.fill: parent
        contentWidth: content.width
        contentHeight: content.height
        // Moved by its scroll bar and a sideways wheel only: a drag inside belongs to the decks.
        interactive: false
        clip: contentWidth > width + 0.5
        boundsBehavior: Flickable.StopAtBounds
        // A wider window or a layout of a smaller least width leaves no room to scroll: the place
        // across stays inside what there is.
        function keep_inside() {
            contentX = Math.max(0, Math.min(contentX, contentWidth - width))
        }
        onContentWidthChanged: keep_inside()
        onWidthChanged: keep_inside()

        MainWindowContent {
            id: content
            width: Math.max(side_view.width, minimum_width)
            height: side_view.height - (side_bar.needed ? side_bar.height : 0)
            view_x: side_view.contentX
            view_width: side_view.width
            bridge: window.bridge
            onExport_project: window.export_project()
            onImport_project: window.import_project()
            onLayout_changed: (stacked) => window.layout_changed(stacked)
            onOpen_actions: window.open_actions()
            onOpen_chat: window.open_chat()
            onOpen_control_pad: window.open_control_pad()
            onOpen_cue_editor: window.open_cue_editor()
            onOpen_cue_list: window.open_cue_list()
            onOpen_cue_window: window.open_cue_window()
            onOpen_feedback: window.open_feedback()
            onOpen_midi_mapping: window.open_midi_mapping()
            onOpen_monitor: window.open_monitor()
            onOpen_global_script: window.open_global_script()
            onOpen_setlist: window.open_setlist()
            onOpen_settings: window.open_settings()
            onOpen_timecode_b: window.open_timecode_b()
            onOpen_timecode_overlay: window.open_timecode_overlay()
        }
        // A sideways wheel anywhere moves the content across; an upright one is the decks'.
        WheelHandler {
            objectName: "side_wheel"
            enabled: side_bar.needed
            orientation: Qt.Horizontal
            onWheel: (event) => {
                if (event.angleDelta.x !== 0 || event.pixelDelta.x !== 0)
                    side_bar.wheel_scroll(event)
            }
        }
    }
    ScrollBar {
        id: side_bar
        objectName: "side_scroll_bar"
        orientation: Qt.Horizontal
        x: 0
        y: window.height - height
        width: window.width
        height: 14
        visible: needed
        view: side_view
        shown_at_rest: true
    }
}
