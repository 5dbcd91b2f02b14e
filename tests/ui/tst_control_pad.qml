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
