import QtQuick
import QtQuick.Controls.Basic as Controls
import Nembra.Ui
import "DeckPanelMath.js" as DeckPanelMath

// The data-source and player-number dropdowns of a deck, side by side (the source taking what the
// player leaves), or the player below the source where `stacked` (a narrow column). Each shows an
// empty face while nothing is chosen; a choice is reported to the program, which writes the deck's
// rows back. While no sender has been heard a click shows where senders send instead of the list.
Item {
    id: root

    property var bridge: null
    property int deck_number: 0
    property var choices: []
    property int filter_index: -1
    property int player_index: -1
    property real source_minimum_width: 110
    property bool stacked: false
    // What to say while `choices` is empty (the bridge's source_hint unless set).
    property string no_source_text: bridge ? bridge.source_hint : ""
    readonly property string waiting_text: DeckPanelMath.waiting_hint(choices, no_source_text)
    readonly property var row: DeckPanelMath.deck_row(bridge, deck_number)
    // The deck's sender, and "127.0.0.3 / 1: not heard since 21:04:10" while it is quiet.
    readonly property string bound_text: row ? row.source_text : ""
    readonly property string heard_note: row ? row.heard_note : ""
    // The senders heard, then the deck's own while it is not among them: a saved binding shows
    // before its sender is heard.
    readonly property var listed: {
        const list = Array.prototype.slice.call(choices || [])
        if (bound_text && list.indexOf(bound_text) < 0)
            list.push(bound_text)
        return list
    }
    // The hint a click opened, null when none.
    property var hint_popup: null

    // A pick onto the pair a deck not shown holds swaps the two: the picking deck says so, since
    // the other cannot. Watched for a few seconds after each pick of this deck.
    property string swap_note: ""
    property var pick_left: null
    property var pick_before: ({})
    readonly property int shown_decks: bridge && bridge.visible_deck_count ? bridge.visible_deck_count : 6

    function watch_for_swap() {
        if (!bridge || deck_number < 1 || shown_decks >= 6)
            return
        pick_left = DeckPanelMath.row_pair(row, choices)
        const before = {}
        for (let n = 1; n <= 6; ++n)
            before[n] = DeckPanelMath.row_pair(DeckPanelMath.deck_row(bridge, n), choices)
        pick_before = before
        swap_watch.count = 0
        swap_watch.restart()
    }

    Timer {
        id: swap_watch
        property int count: 0
        interval: 100
        repeat: true
        onTriggered: {
            const n = DeckPanelMath.swapped_hidden_deck(root.bridge, root.deck_number, root.shown_decks,
                                                        root.pick_left, root.pick_before, root.choices)
            if (n > 0) {
                root.swap_note = DeckPanelMath.swap_note_text(n, root.pick_left)
                stop()
                note_timer.restart()
            } else if (++count >= 30) {
                stop()
            }
        }
    }
    Timer {
        id: note_timer
        interval: 10000
        onTriggered: root.swap_note = ""
    }

    // What the source picker needs to show its whole text (an address), and both pickers in a row.
    readonly property real source_natural_width: Math.ceil(source.implicitWidth)
    readonly property real player_minimum_width: Math.max(45, Math.ceil(player.implicitWidth))
    readonly property real row_natural_width: source_natural_width + 5 + player_minimum_width

    // Placed by hand, not by a GridLayout: one built while its panel was still narrow (stacked)
    // kept that arrangement after the panel widened, the two pickers squashed into one row's height
    // in tiny type.
    readonly property real source_least_width: Math.max(source_minimum_width, source_natural_width)
    readonly property real line_height: Math.max(source.implicitHeight, player.implicitHeight)
    readonly property real box_height: stacked ? Math.max(0, (height - 5) / 2) : height
    readonly property real player_width: stacked ? width : player_minimum_width
    implicitWidth: stacked ? Math.max(source_least_width, player_minimum_width) : source_least_width + 5 + player_minimum_width
    implicitHeight: stacked ? 2 * line_height + 5 : line_height

    Dropdown {
        id: source
        objectName: "source_dropdown"
        width: root.stacked ? root.width : Math.max(0, root.width - 5 - root.player_width)
        height: root.box_height
        model: root.listed
        current_index: root.filter_index >= 0 ? root.filter_index : root.listed.indexOf(root.bound_text)
        update_index_on_select: false
        background: "#282828"
        // While waiting a click says why nothing is heard; a hover bubble would cover it.
        tooltip: root.waiting_text ? "" : root.heard_note ? root.heard_note + "\nClick to select a data source"
                                                          : "Click to select a data source"
        // The note names a sender; shown as typed, on its own line above the hint.
        tooltip_plain_text: true
        onSelected: (index) => {
            if (!root.bridge)
                return
            root.watch_for_swap()
            root.bridge.deck_filter_changed(root.deck_number, DeckPanelMath.choice_text(root.listed, index))
        }
        // Over the box while there is nothing to list: the click opens the hint, not an empty list.
        MouseArea {
            objectName: "waiting_area"
            anchors.fill: parent
            enabled: root.waiting_text !== ""
            visible: enabled
            onClicked: WidgetMath.reopen(root, "hint_popup", hint_component)
        }
        Component {
            id: hint_component
            Controls.Popup {
                objectName: "waiting_popup"
                x: source.x
                y: source.y + source.height + 4
                padding: 0
                closePolicy: Controls.Popup.CloseOnPressOutside | Controls.Popup.CloseOnEscape
                onClosed: destroy()
                background: null
                contentItem: TooltipBubble {
                    objectName: "waiting_bubble"
                    text: root.waiting_text
                    plain_text: true
                    max_width: 360 * WidgetMath.window_scale(root.Window.window)
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }
    }
    // A source heard meanwhile makes the hint wrong: it goes.
    onWaiting_textChanged: if (waiting_text === "") WidgetMath.close_remembered(root, "hint_popup")
    Dropdown {
        id: player
        objectName: "player_dropdown"
        x: root.stacked ? 0 : root.width - width
        y: root.stacked ? root.box_height + 5 : 0
        width: root.player_width
        height: root.box_height
        model: DeckPanelMath.player_numbers()
        current_index: root.player_index
        update_index_on_select: false
        background: "#282828"
        popup_min_width: 80
        onSelected: (index) => {
            if (!root.bridge)
                return
            root.watch_for_swap()
            root.bridge.deck_source_selected(root.deck_number, index + 1)
        }
    }
    // The swap said under the pickers until it is read (a click) or ten seconds have passed.
    Controls.Popup {
        id: swap_popup
        objectName: "swap_popup"
        visible: root.swap_note !== ""
        x: 0
        y: root.height + 4
        padding: 0
        closePolicy: Controls.Popup.NoAutoClose
        background: null
        contentItem: TooltipBubble {
            objectName: "swap_bubble"
            text: root.swap_note
            plain_text: true
            max_width: 320 * WidgetMath.window_scale(root.Window.window)
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            MouseArea {
                anchors.fill: parent
                onClicked: root.swap_note = ""
            }
        }
    }
}
