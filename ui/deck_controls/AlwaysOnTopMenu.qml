import QtQuick
import QtQuick.Controls.Basic
import QtQml.Models
import Nembra.Ui

// A right-click menu of checkable entries, built anew each time it opens. The chat panel's has one
// entry, "Always on Top", whose check mark shows `checked`; choosing it raises toggled with the
// opposite state. A host with more entries sets `entries` and listens to chosen(index).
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
    property var menu: null

    signal toggled(bool state)
    signal chosen(int index)

    // Opens the menu at (x, y) of `owner` (the clicked area), closing one still open.
    function open_at(owner, x, y) {
        close_menu()
        menu = menu_component.createObject(owner)
        if (passes_presses) {
            menu.modal = false
            menu.closePolicy = Popup.CloseOnEscape | Popup.CloseOnPressOutside
        }
        menu.popup(x, y)
    }

    function close_menu() {
        if (menu)
            menu.close()
    }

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
        id: menu_component
        Menu {
            id: popup_menu
            objectName: "always_on_top_menu"
            padding: root.menu_padding
            onClosed: {
                if (root.menu === popup_menu)
                    root.menu = null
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
