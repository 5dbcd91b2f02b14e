import QtQuick
import Nembra.Ui
import "MonitorMath.js" as MonitorMath

// Everything inside the Monitor's frame: the toolbar and one card per shown deck. Dragging the
// content moves the window, a double click maximises it and a right press opens the menu there.
Item {
    id: root

    property var bridge: null
    property bool fullscreen: false
    property bool static_waveforms: false
    property bool show_progress_strips: true
    property bool floating: false
    property real menu_x: 0
    property real menu_y: 0

    readonly property int deck_count: MonitorMath.card_count(bridge ? bridge.visible_deck_count : 0)
    readonly property real card_height: MonitorMath.card_height(height, deck_count)
    readonly property alias menu: monitor_menu

    signal close_window()
    signal move_window(real dx, real dy)
    signal waveform_zoom(real step)
    signal toggle_maximized()
    signal toggle_fullscreen()
    signal static_waveforms_toggled()

    function open_menu(x, y) {
        menu_x = x
        menu_y = y
        monitor_menu.open_at(root, x, y)
    }

    MouseArea {
        id: touch_area
        objectName: "touch_area"
        property point press: Qt.point(0, 0)
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onPressed: (mouse) => {
            if (mouse.button === Qt.RightButton)
                root.open_menu(mouse.x, mouse.y)
            else
                press = Qt.point(mouse.x, mouse.y)
        }
        // The window follows the pointer, which brings the press point back under it: each move
        // sends only its newest part.
        onPositionChanged: (mouse) => {
            if (mouse.buttons & Qt.LeftButton)
                root.move_window(mouse.x - press.x, mouse.y - press.y)
        }
        onDoubleClicked: (mouse) => {
            if (mouse.button === Qt.LeftButton)
                root.toggle_maximized()
        }
    }
    MonitorToolbar {
        objectName: "toolbar"
        width: root.width
        height: 35
        onWaveform_zoom: (step) => root.waveform_zoom(step)
    }
    Repeater {
        objectName: "cards"
        model: root.deck_count
        BigDisplayDeck {
            required property int index
            objectName: "card" + (index + 1)
            y: 35 + index * root.card_height
            width: root.width
            height: root.card_height
            bridge: root.bridge
            deck_number: index + 1
            show_progress_strip: root.show_progress_strips
        }
    }
    MonitorMenu {
        id: monitor_menu
        floating: root.floating
        static_waveforms: root.static_waveforms
        fullscreen: root.fullscreen
        onClose_window: root.close_window()
        onFloating_toggled: root.floating = !root.floating
        onStatic_waveforms_toggled: root.static_waveforms_toggled()
        onToggle_fullscreen: root.toggle_fullscreen()
    }
}
