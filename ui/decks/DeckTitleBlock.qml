import QtQuick
import Nembra.Ui
import "DeckPanelMath.js" as DeckPanelMath

// The track title, elided, with the deck menu on a right press and title and artist as a tooltip;
// while the deck has no data source and no track, a dimmed line saying so.
Item {
    id: root

    property var bridge: null
    property int deck_number: 0
    property string title: ""
    property string artist: ""
    property real font_size: 18
    readonly property var row: DeckPanelMath.deck_row(bridge, deck_number)
    readonly property string hint: DeckPanelMath.source_hint(row, title)
    // While the deck's sender is quiet the line says so first, the title after it.
    readonly property string heard_note: row ? row.heard_note : ""
    // The width that shows the whole title.
    readonly property real natural_width: Math.ceil(title_text.implicitWidth) + 10

    // The open deck menu, null when none: at most one per panel.
    property DeckPanelMenu menu: null

    function close_menu() {
        const old = menu
        menu = null
        if (old)
            old.close()
    }

    function open_menu(x, y) {
        close_menu()
        menu = menu_component.createObject(root, { x: x, y: y })
        menu.open()
    }

    // The menu closes before the program hears of the choice.
    function choose(action) {
        close_menu()
        if (bridge)
            bridge[action](deck_number)
    }

    clip: true

    Text {
        id: title_text
        objectName: "title_text"
        x: 5
        y: (root.height - height) / 2
        width: Math.max(0, root.width - 10)
        text: root.heard_note ? root.heard_note + (root.title ? " \u2014 " + root.title : "") : root.hint || root.title
        textFormat: Text.PlainText
        font.pixelSize: root.font_size
        color: root.heard_note ? (Theme.dark_mode ? "#ffb020" : "#a04e00") : Theme.text_color
        opacity: root.hint && !root.heard_note ? 0.6 : 1
        elide: Text.ElideRight
        Accessible.name: text
    }
    MouseArea {
        objectName: "menu_area"
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        onPressed: (mouse) => root.open_menu(mouse.x, mouse.y)
    }
    HoverTooltip {
        objectName: "title_tooltip"
        anchors.fill: parent
        plain_text: true
        // Only the lines there are: a deck without a track offers no tip at all.
        text: {
            let lines = ""
            for (const line of [root.heard_note, root.title, root.artist])
                if (line !== "")
                    lines += (lines === "" ? "" : "\n") + line
            return lines
        }
    }

    Component {
        id: menu_component
        DeckPanelMenu {
            id: popup
            onChosen: (action) => root.choose(action)
            onClosed: {
                if (root.menu === popup)
                    root.menu = null
                popup.destroy()
            }
        }
    }
}
