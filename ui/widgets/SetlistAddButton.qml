import QtQuick

// "To Setlist": a left click adds the deck's track to the setlist, a right click opens the time
// popup at the pointer so the start time can be typed.
FlatButton {
    id: root

    property var bridge: null
    property int deck: 0
    property string title: ""
    property var popup: null

    function open_time_popup(at) {
        if (popup) {
            const old = popup
            popup = null
            old.close()
        }
        popup = popup_component.createObject(root, { x: at.x, y: at.y })
        popup.open()
    }

    onClicked: if (bridge) bridge.add_deck_to_setlist(deck, title)
    onRight_clicked: open_time_popup(pointer)

    Component {
        id: popup_component
        SetlistTimePopup {
            owner: root
            bridge: root.bridge
            onClosed: destroy()
        }
    }
}
