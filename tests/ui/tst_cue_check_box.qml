import QtQuick
import QtTest
import Nembra.Ui

Item {
    id: window
    width: 400
    height: 200

    // The cue's stored flag; the box only shows it.
    QtObject {
        id: host
        property bool beat_sync: false
        property bool stores: true
        property var asked: []
    }
    Item {
        id: parent_box
        width: 200
        height: 40
        property var keys_seen: []
        Keys.onPressed: (event) => keys_seen.push(event.key)
        CueCheckBox {
            id: box
            width: 60
            height: 30
            checked: host.beat_sync
            onToggled: (state) => {
                host.asked.push(state)
                if (host.stores)
                    host.beat_sync = state
            }
        }
    }
    TextInput { id: other; y: 100; width: 100; height: 30 }

    TestCase {
        name: "CueCheckBox"
        when: windowShown

        function init() {
            box.enabled = true
            host.stores = true
            host.beat_sync = false
            host.asked = []
            parent_box.keys_seen = []
            other.forceActiveFocus()
        }

        function act(how) {
            if (how === "click") {
                mouseClick(box)
            } else {
                box.forceActiveFocus()
                keyClick(how === "space" ? Qt.Key_Space : Qt.Key_Return)
            }
        }

        function test_toggle_data() {
            return [
                { tag: "click", how: "click" },
                { tag: "Space", how: "space" },
                { tag: "Return", how: "return" }
            ]
        }

        // Each toggle asks for the opposite of what is shown; the box follows the stored flag.
        function test_toggle(row) {
            act(row.how)
            compare(host.asked, [true])
            verify(box.checked)
            act(row.how)
            compare(host.asked, [true, false])
            verify(!box.checked)
            compare(parent_box.keys_seen, [])
        }

        // A refused or failed store leaves the tick as the cue has it, and later writes still show.
        function test_box_follows_the_flag_after_a_refused_toggle() {
            host.stores = false
            act("click")
            compare(host.asked, [true])
            verify(!box.checked)
            host.beat_sync = true
            verify(box.checked)
            host.beat_sync = false
            verify(!box.checked)
        }

        function test_other_keys_reach_the_parent() {
            box.forceActiveFocus()
            keyClick(Qt.Key_A)
            keyClick(Qt.Key_Escape)
            compare(parent_box.keys_seen, [Qt.Key_A, Qt.Key_Escape])
            compare(host.asked, [])
        }

        function test_disabled_ignores_everything() {
            box.enabled = false
            mouseClick(box)
            box.forceActiveFocus()
            keyClick(Qt.Key_Space)
            box.toggle()
            compare(host.asked, [])
            verify(findChild(box, "focus_ring").item === null)
        }

        function test_focus_ring_after_click_until_focus_leaves() {
            verify(findChild(box, "focus_ring").item === null)
            mouseClick(box)
            verify(box.activeFocus)
            verify(findChild(box, "focus_ring").item !== null)
            other.forceActiveFocus()
            verify(findChild(box, "focus_ring").item === null)
        }

        function test_hovered_and_pressed_checked_box_dims_the_accent() {
            host.beat_sync = true
            host.stores = false
            mouseMove(box, 5, 5)
            compare(box.visual_state, 3)
            compare(box.box_color.a, 0.9, "hovered", 0.01)
            mousePress(box, 5, 5)
            compare(box.visual_state, 2)
            compare(box.box_color.a, 0.8, "pressed", 0.01)
            mouseRelease(box, 5, 5)
            mouseMove(window, 300, 150)
            compare(box.box_color, Theme.accent)
        }
    }
}
