import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Window
import QtQml.Models
import Nembra.Ui

// A right-click menu of checkable entries, built anew each time it opens. The chat panel's has one
// entry, "Always on Top", whose check mark shows `checked`; choosing it raises toggled with the
// opposite state. A host with more entries sets `entries` and listens to chosen(index).
// With own_window the menu opens in a popup window of its own, which the display stacks above every
// window, also those kept on top (the owner itself, or another one over it); inside the owner's
// window it would be drawn beneath them. It closes when that window loses the keyboard (a press
// anywhere else, which still reaches what lies there), on Escape and by its rows.
Item {
    id: root

    property bool checked: false
    // Each entry: text, checkable (a check box beside the text), checked, and close_first (the menu
    // closes before chosen is raised; otherwise after).
    property var entries: [{ text: "Always on Top", checkable: true, checked: root.checked }]
    property real menu_width: 180
    property real entry_height: 34
    property real entry_spacing: 0
    property real menu_padding: 1
    property real menu_radius: 0
    property real entry_radius: 0
    property real label_x: 28
    property real check_x: 8
    property real check_width: 12
    property real check_height: 12 * 8 / 11
    property url check_icon: Qt.resolvedUrl("icons/tick.svg")
    // A press outside closes the menu and still reaches what lies below it.
    property bool passes_presses: false
    property bool own_window: false
    property var menu: null
    // The popup window holding the open menu (own_window), else null.
    property Window menu_window: null

    signal toggled(bool state)
    signal chosen(int index)

    // Opens the menu at (x, y) of `owner` (the clicked area), closing one still open.
    function open_at(owner, x, y) {
        close_menu()
        if (own_window) {
            open_in_window(owner, x, y)
            return
        }
        menu = menu_component.createObject(owner)
        if (passes_presses) {
            menu.modal = false
            menu.closePolicy = Popup.CloseOnEscape | Popup.CloseOnPressOutside
        }
        menu.popup(x, y)
    }

    // At the owner's point on the screen, moved in where the menu would leave the screen.
    function open_in_window(owner, x, y) {
        const at = owner.mapToGlobal(x, y)
        // No transient parent: the owner's window taking the keyboard back closes the menu too.
        menu_window = window_component.createObject(null)
        const host = menu_window
        menu = menu_component.createObject(host.contentItem, { host_window: host })
        menu.modal = false
        menu.closePolicy = Popup.CloseOnEscape
        host.menu = menu
        const s = host.screen
        host.x = Math.max(s.virtualX, Math.min(at.x, s.virtualX + s.width - host.width))
        host.y = Math.max(s.virtualY, Math.min(at.y, s.virtualY + s.height - host.height))
        host.show()
        host.requestActivate()
        menu.popup(0, 0)
    }

    function close_menu() {
        if (menu)
            menu.close()
    }

    // A menu in a window of its own does not go with its owner by itself.
    Component.onDestruction: close_menu()

    function choose(index) {
        const entry = entries[index]
        if (entry.close_first)
            close_menu()
        if (index === 0)
            toggled(!entry.checked)
        chosen(index)
        close_menu()
    }

    Component {
        id: window_component
        Window {
            id: host
            objectName: "menu_window"
            property var menu: null
            title: "Menu"
            // Unmanaged (override-redirect), so the display stacks it above every window; a tool
            // window rather than a popup, which the accessibility tree would leave out.
            flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint | Qt.BypassWindowManagerHint
            // The menu's own fill: a see-through window needs an alpha visual some displays lack.
            color: "#282828"
            width: menu ? menu.implicitWidth : 1
            height: menu ? menu.implicitHeight : 1
            onActiveChanged: if (!active && menu) menu.close()
        }
    }

    Component {
        id: menu_component
        Menu {
            id: popup_menu
            objectName: "always_on_top_menu"
            // The popup window it opened in, which goes with it.
            property var host_window: null
            padding: root.menu_padding
            onClosed: {
                if (root.menu === popup_menu)
                    root.menu = null
                if (host_window) {
                    if (root.menu_window === host_window)
                        root.menu_window = null
                    host_window.destroy()
                }
                popup_menu.destroy()
            }
            background: Rectangle {
                implicitWidth: root.menu_width
                color: "#282828"
                border.width: 1
                border.color: "#464646"
                radius: root.menu_radius
            }
            contentItem: ListView {
                implicitHeight: contentHeight
                model: popup_menu.contentModel
                spacing: root.entry_spacing
                interactive: false
            }
            Instantiator {
                model: root.entries.length
                onObjectAdded: (index, object) => popup_menu.insertItem(index, object)
                onObjectRemoved: (index, object) => popup_menu.removeItem(object)
                delegate: MenuItem {
                    id: entry
                    required property int index
                    readonly property var entry_data: root.entries[index] || ({})
                    objectName: index === 0 && root.entries.length === 1 ? "always_on_top_entry" : "menu_entry_" + index
                    text: entry_data.text || ""
                    checkable: entry_data.checkable === true
                    checked: entry_data.checked === true
                    implicitHeight: root.entry_height
                    // The host's flag decides the mark, not a click.
                    onTriggered: {
                        entry.checked = Qt.binding(() => entry.entry_data.checked === true)
                        root.choose(index)
                    }
                    contentItem: Text {
                        leftPadding: root.label_x
                        text: entry.text
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        color: "#ffffff"
                        verticalAlignment: Text.AlignVCenter
                        Accessible.name: text
                    }
                    indicator: TintedIcon {
                        objectName: "check_icon"
                        x: root.check_x
                        y: (entry.height - height) / 2
                        width: root.check_width
                        height: root.check_height
                        visible: entry.checkable && entry.checked
                        source: root.check_icon
                        tint: "#ffffff"
                        fill_mode: Image.PreserveAspectFit
                        Accessible.role: Accessible.Graphic
                    }
                    background: Rectangle {
                        radius: root.entry_radius
                        color: entry.highlighted ? "#3c3c3c" : "transparent"
                    }
                }
            }
        }
    }
}
