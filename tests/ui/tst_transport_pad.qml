import QtQuick
import QtTest
import Nembra.Ui

Item {
    id: window
    width: 800
    height: 400

    TransportPad {
        id: pad
        x: 10
        y: 10
        width: 700
        height: 250
    }
    SignalSpy { id: actions; target: pad; signalName: "pad_action" }

    TestCase {
        name: "TransportPad"
        when: windowShown

        function init() {
            pad.deck_count = 4
            pad.selected_deck = 0
            actions.clear()
        }

        function button(text) {
            const find = (item) => {
                if (item.text === text && item.clicked !== undefined)
                    return item
                for (let i = 0; i < item.children.length; ++i) {
                    const found = find(item.children[i])
                    if (found)
                        return found
                }
                return null
            }
            return find(pad)
        }
        function deck_buttons() {
            const row = findChild(pad, "deck_row")
            let out = []
            for (let i = 0; i < row.children.length; ++i) {
                if (row.children[i].text !== undefined)
                    out.push(row.children[i])
            }
            return out
        }
        function press(text) {
            mouseClick(button(text))
            return actions.signalArguments[actions.count - 1]
        }

        function test_actions_data() {
            return [
                { tag: "Play/Pause, no deck", deck: 0, button: "Play/Pause", want: ["play", 0, 0] },
                { tag: "Play/Pause", deck: 3, button: "Play/Pause", want: ["play", 3, 0] },
                { tag: "Cue", deck: 3, button: "Cue", want: ["cue", 3, 0] },
                { tag: "Load Previous", deck: 2, button: "Load Previous", want: ["load_prev", 2, 0] },
                { tag: "Load Next", deck: 3, button: "Load Next", want: ["load_next", 3, 0] },
                { tag: "Hot 1", deck: 1, button: "Hot 1", want: ["hotcue", 1, 1] },
                { tag: "Hot 5", deck: 3, button: "Hot 5", want: ["hotcue", 3, 5] },
                { tag: "Hot 8", deck: 4, button: "Hot 8", want: ["hotcue", 4, 8] }
            ]
        }

        function test_actions(row) {
            if (row.deck > 0)
                mouseClick(button("Deck " + row.deck))
            const args = press(row.button)
            compare([args[0], args[1], args[2]], row.want)
            compare(actions.count, 1)
        }

        function test_deck_buttons_and_highlight() {
            compare(deck_buttons().map((b) => b.text), ["Deck 1", "Deck 2", "Deck 3", "Deck 4"])
            compare(deck_buttons().map((b) => String(b.background)), ["#1e1e1e", "#1e1e1e", "#1e1e1e", "#1e1e1e"])
            mouseClick(button("Deck 3"))
            mouseClick(button("Deck 3"))
            compare(pad.selected_deck, 3)
            compare(deck_buttons().map((b) => String(b.background)), ["#1e1e1e", "#1e1e1e", "#646464", "#1e1e1e"])
            compare(actions.count, 0)
        }

        function test_deck_count_data() {
            return [
                { tag: "six", count: 6, buttons: 6 },
                { tag: "none", count: 0, buttons: 0 },
                { tag: "negative", count: -2, buttons: 0 }
            ]
        }

        function test_deck_count(row) {
            pad.deck_count = row.count
            wait(0)
            compare(deck_buttons().length, row.buttons)
            verify(findChild(pad, "deck_row").height >= 10)
            // The rows below keep their 10 px gap.
            const transport = findChild(pad, "transport_row")
            const deck_row = findChild(pad, "deck_row")
            fuzzyCompare(transport.y, deck_row.y + deck_row.height + 10, 0.5)
        }

        // A lowered deck count that hides the selected deck clears the selection, so the actions
        // carry no deck the pad no longer offers.
        function test_lowered_deck_count_clears_a_hidden_selection() {
            pad.deck_count = 6
            mouseClick(button("Deck 5"))
            pad.deck_count = 2
            compare(pad.selected_deck, 0)
            compare(deck_buttons().map((b) => String(b.background)), ["#1e1e1e", "#1e1e1e"])
            compare(press("Play/Pause")[1], 0)
            // A deck that stays shown stays selected.
            mouseClick(button("Deck 2"))
            pad.deck_count = 4
            pad.deck_count = 2
            compare(pad.selected_deck, 2)
        }

        function test_row_spacing_and_icons() {
            const hot1 = button("Hot 1"), hot2 = button("Hot 2")
            fuzzyCompare(hot2.x - (hot1.x + hot1.width), 5, 0.5)
            const play = button("Play/Pause"), cue = button("Cue")
            fuzzyCompare(cue.x - (play.x + play.width), 10, 0.5)
            verify(button("Load Previous").has_icon && !button("Load Previous").has_trailing_icon)
            verify(button("Load Next").has_trailing_icon && !button("Load Next").has_icon)
            verify(!play.has_icon && !play.has_trailing_icon)
        }
    }
}
