import QtQuick
import QtTest
import Nembra.Ui

Item {
    id: top
    width: 200
    height: 200

    QtObject {
        id: fake_bridge
        property int deck_count: 4
    }

    SignalSpy { id: spy; signalName: "pad_action" }

    Component {
        id: window_component
        ControlPadWindow { bridge: fake_bridge }
    }

    TestCase {
        name: "ControlPad"
        when: windowShown

        function button(root, text) {
            if (root.text === text && root.clicked !== undefined)
                return root
            for (let i = 0; i < root.children.length; ++i) {
                const found = button(root.children[i], text)
                if (found)
                    return found
            }
            return null
        }

        function test_hot_cue_goes_to_the_chosen_deck() {
            const w = createTemporaryObject(window_component, top)
            w.show()
            tryVerify(() => w.visible)
            const pad = findChild(w.contentItem, "transport_pad")
            waitForRendering(w.contentItem)
            spy.clear()
            spy.target = w
            mouseClick(button(pad, "Play/Pause"))
            const calls = () => spy.signalArguments.map((a) => Array.from(a))
            compare(calls()[0], ["play", 0, 0], "no deck is chosen at start")
            mouseClick(button(pad, "Deck 3"))
            mouseClick(button(pad, "Hot 5"))
            mouseClick(button(pad, "Load Next"))
            compare(calls().slice(1), [["hotcue", 3, 5], ["load_next", 3, 0]])
            compare(w.selected_deck, 3)
            fake_bridge.deck_count = 6
            verify(button(pad, "Deck 6"), "the deck buttons follow the bridge")
            fake_bridge.deck_count = 4
        }

        // A transport press let go off its button sends nothing, also when let go on another pad
        // button; one let go where it was pressed sends.
        function test_only_a_release_on_the_pressed_button_sends_data() {
            return [
                { tag: "off the pad", from: "Play/Pause", to: null, want: [] },
                { tag: "onto Cue", from: "Play/Pause", to: "Cue", want: [] },
                { tag: "onto a hot cue", from: "Hot 2", to: "Hot 3", want: [] },
                { tag: "off and back", from: "Hot 2", to: "Hot 2", away: true, want: [["hotcue", 1, 2]] }
            ]
        }

        function test_only_a_release_on_the_pressed_button_sends(row) {
            const w = createTemporaryObject(window_component, top)
            w.show()
            tryVerify(() => w.visible)
            const pad = findChild(w.contentItem, "transport_pad")
            waitForRendering(w.contentItem)
            mouseClick(button(pad, "Deck 1"))
            spy.clear()
            spy.target = w
            const from = button(pad, row.from)
            const start = from.mapToItem(w.contentItem, from.width / 2, from.height / 2)
            const target = row.to ? button(pad, row.to) : null
            const end = target ? target.mapToItem(w.contentItem, target.width / 2, target.height / 2)
                               : Qt.point(w.width - 2, w.height - 2)
            mousePress(w.contentItem, start.x, start.y)
            if (row.away)
                mouseMove(w.contentItem, w.width - 2, w.height - 2, -1, Qt.LeftButton)
            mouseMove(w.contentItem, end.x, end.y, -1, Qt.LeftButton)
            mouseRelease(w.contentItem, end.x, end.y)
            compare(spy.signalArguments.map((a) => Array.from(a)), row.want)
        }

        // 400-800 by 200-400; the pad keeps its 10 px margin.
        function test_size_limits() {
            const w = createTemporaryObject(window_component, top)
            compare(w.title, "Control")
            compare([w.minimumWidth, w.maximumWidth, w.minimumHeight, w.maximumHeight], [400, 800, 200, 400])
            w.show()
            w.width = 640
            w.height = 320
            const pad = findChild(w.contentItem, "transport_pad")
            tryCompare(pad, "width", 620)
            const at = pad.mapToItem(w.contentItem, 0, 0)
            compare([at.x, at.y, pad.height], [10, 10, 300])
        }
    }
}
