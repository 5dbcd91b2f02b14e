import QtQuick
import QtQuick.Layouts
import QtQuick.Window
import QtTest
import Nembra.Ui

// Delegates a Repeater replaces inside a layout of a hidden window (no polish runs there) are
// deleted before the window shows; the layouts must not keep them. Without that, the first
// resize reads freed items and the process dies.
Item {
    id: top
    width: 400
    height: 300

    QtObject {
        id: bridge_stub
        property int deck_count: 4
    }

    CueEditorWindow {
        id: editor
        bridge: bridge_stub
    }

    Window {
        id: plain
        visible: false
        width: 300
        height: 100
        property int count: 2
        ColumnLayout {
            id: outer
            anchors.fill: parent
            RowLayout {
                objectName: "row"
                Layout.fillWidth: true
                LayoutRepeater {
                    model: plain.count
                    Rectangle {
                        Layout.fillWidth: true
                        Layout.preferredHeight: 20
                        Layout.minimumWidth: 10
                    }
                }
            }
        }
    }

    TestCase {
        name: "LayoutRepeater"
        when: windowShown

        function cleanup() {
            editor.visible = false
            plain.visible = false
        }

        // The Cue Editor's "Link" chooser follows the deck count while the window is hidden.
        function test_cue_editor_opens_after_deck_count_changes_data() {
            return [{ tag: "4 to 6", counts: [6] }, { tag: "6 to 4 to 6", counts: [6, 4, 6] },
                    { tag: "same count, new options", counts: [1, 2] }]
        }

        function test_cue_editor_opens_after_deck_count_changes(row) {
            for (const n of row.counts) {
                bridge_stub.deck_count = n
                wait(0)  // the replaced delegates are deleted here
            }
            editor.width = 1300
            editor.visible = true
            tryVerify(() => editor.visible)
            editor.width = 900
            editor.height = 530
            const chooser = findChild(editor.contentItem, "deck_chooser")
            tryCompare(chooser, "visible", true)
            const want = (bridge_stub.deck_count < 5 ? 4 : 6) + 1
            let shown = 0
            for (let i = 0; i < chooser.children.length; ++i) {
                const child = chooser.children[i]
                if (child.text !== undefined && child.visible && child.width > 0)
                    ++shown
            }
            compare(shown, want)
        }

        // The same with a plain count model, shrinking to none and growing again.
        function test_hidden_layout_after_model_changes() {
            for (const n of [5, 0, 3]) {
                plain.count = n
                wait(0)
                outer.width = 200 + n
            }
            plain.visible = true
            plain.width = 500
            const row = findChild(outer, "row")
            tryVerify(() => row.width === 500)
            let widths = 0
            for (let i = 0; i < row.children.length; ++i)
                widths += row.children[i].width
            verify(widths > 400, "the three rectangles fill the row: " + widths)
        }
    }
}
