import QtQuick
import QtTest
import Nembra.Ui

Item {
    id: window
    width: 600
    height: 200

    // The row's stored text, and whether the host stores what the field commits.
    QtObject {
        id: host
        property string value: "Intro"
        property bool stores: true
        property var committed: []
    }
    CueCellField {
        id: field
        width: 200
        height: 30
        font.pixelSize: 16
        value: host.value
        onCommitted: (text) => {
            host.committed.push(text)
            if (host.stores)
                host.value = text
        }
    }
    CueCellField { id: elsewhere; y: 50; width: 200; height: 30 }

    TestCase {
        name: "CueCellField"
        when: windowShown

        function init() {
            elsewhere.forceActiveFocus()
            host.stores = true
            host.value = "Intro"
            host.committed = []
            field.dirty = false
            field.show_value()
        }

        function type(text) {
            mouseClick(field)
            field.selectAll()
            for (const c of text)
                keyClick(c)
        }

        // Steps: "type:<text>", "return", "blur" (a click on another field), "value:<text>".
        function test_edit_cycle_data() {
            return [
                { tag: "Return without a change", steps: ["return"], committed: [], text: "Intro" },
                { tag: "typing then Return, host stores", steps: ["type:Drop", "return"], committed: ["Drop"], text: "Drop" },
                { tag: "typing then a click elsewhere", stores: false, steps: ["type:Drop", "blur"],
                  committed: ["Drop"], text: "Intro" },
                { tag: "a second Return after the commit", steps: ["type:Drop", "return", "return"], committed: ["Drop"],
                  text: "Drop" },
                { tag: "refused: the typed text stays while focused", stores: false, steps: ["type:Drop", "return"],
                  committed: ["Drop"], text: "Drop" },
                { tag: "refused: focus loss shows the stored text, no second commit", stores: false,
                  steps: ["type:Drop", "return", "blur"], committed: ["Drop"], text: "Intro" },
                { tag: "value changing while dirty keeps the typed text", steps: ["type:Dr", "value:Break"],
                  committed: [], text: "Dr", dirty: true },
                { tag: "value changing while dirty, then Return", stores: false, steps: ["type:Dr", "value:Break", "return"],
                  committed: ["Dr"], text: "Dr" },
                { tag: "value changing while dirty, then focus loss", stores: false,
                  steps: ["type:Dr", "value:Break", "blur"], committed: ["Dr"], text: "Break" },
                { tag: "a clean field follows value", steps: ["value:Break"], committed: [], text: "Break" },
                { tag: "after a refused Return, the next value change shows", stores: false,
                  steps: ["type:Drop", "return", "value:Break"], committed: ["Drop"], text: "Break" },
                { tag: "the same value again changes nothing", stores: false,
                  steps: ["type:Drop", "return", "value:Intro"], committed: ["Drop"], text: "Drop" }
            ]
        }

        function test_edit_cycle(row) {
            host.stores = row.stores !== false
            for (const step of row.steps) {
                if (step.startsWith("type:"))
                    type(step.slice(5))
                else if (step === "return")
                    keyClick(Qt.Key_Return)
                else if (step === "blur")
                    mouseClick(elsewhere)
                else if (step.startsWith("value:"))
                    host.value = step.slice(6)
            }
            compare(host.committed, row.committed)
            compare(field.text, row.text)
            compare(field.dirty, row.dirty === true)
        }

        // An assistive tool sets the text: it counts as an edit and commits on Return.
        function test_set_text_from_outside_counts_as_edit() {
            field.forceActiveFocus()
            field.text = "Set by a reader"
            verify(field.dirty)
            keyClick(Qt.Key_Return)
            compare(host.committed, ["Set by a reader"])
            compare(host.value, "Set by a reader")
        }
    }
}
