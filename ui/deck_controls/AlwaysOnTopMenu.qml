import QtQuick
import QtQuick.Controls.Basic
import Nembra.Ui

// The chat panel's right-click menu: one checkable entry, "Always on Top", whose check mark shows
// `checked`. Choosing it raises toggled with the opposite state; the chat window stores it and the
// mark follows. The menu is built anew each time it opens.
Item {
    id: root

    property bool checked: false
    property var menu: null

    signal toggled(bool state)

    // Opens the menu at (x, y) of `owner` (the clicked area).
    function open_at(owner, x, y) {
        if (menu)
            menu.close()
        menu = menu_component.createObject(owner)
        menu.popup(x, y)
    }

    Component {
        id: menu_component
        Menu {
            id: popup_menu
            objectName: "always_on_top_menu"
            padding: 1
            onClosed: {
                if (root.menu === popup_menu)
                    root.menu = null
                popup_menu.destroy()
            }
            background: Rectangle {
                implicitWidth: 180
                color: "#282828"
                border.width: 1
                border.color: "#464646"
            }
            MenuItem {
                id: entry
                objectName: "always_on_top_entry"
                text: "Always on Top"
                checkable: true
                checked: root.checked
                onTriggered: root.toggled(entry.checked)
                implicitHeight: 34
                contentItem: Text {
                    leftPadding: 28
                    text: entry.text
                    font.pixelSize: 14
                    color: "#ffffff"
                    verticalAlignment: Text.AlignVCenter
                }
                indicator: TintedIcon {
                    x: 8
                    y: (entry.height - height) / 2
                    width: 12
                    height: 12 * 8 / 11
                    visible: entry.checked
                    source: Qt.resolvedUrl("icons/tick.svg")
                    tint: "#ffffff"
                    fill_mode: Image.PreserveAspectFit
                }
                background: Rectangle { color: entry.highlighted ? "#3c3c3c" : "#282828" }
            }
        }
    }
}
