import QtQuick
import "WidgetMath.js" as WidgetMath

// "To Setlist": a left click adds the deck's track to the setlist, a right click opens the time
// popup at the pointer so the start time can be typed.
FlatButton {
    id: root

    // Left null, the window's own bridge is used (a `bridge` property on the window's root).
    property var bridge: null
    property int deck: 0
    property string title: ""
    property var popup: null

    readonly property var used_bridge: bridge ? bridge : WidgetMath.window_bridge(Window.window)
    property bool bridge_warned: false

    // A click that cannot reach the controller says so once instead of doing nothing silently.
    function warn_no_bridge() {
        if (bridge_warned)
            return
        bridge_warned = true
        console.warn("SetlistAddButton: no AppBridge, so its clicks do nothing")
    }

    function open_time_popup(at) {
        WidgetMath.reopen(root, "popup", popup_component, { x: at.x, y: at.y })
    }

    onClicked: {
        if (used_bridge)
            used_bridge.add_deck_to_setlist(deck, title)
        else
            warn_no_bridge()
    }
    onRight_clicked: open_time_popup(pointer)

    Component {
        id: popup_component
        SetlistTimePopup {
            owner: root
            bridge: root.used_bridge
            onClosed: destroy()
        }
    }
}
