import QtQuick
import QtTest
import Nembra.Ui
import Nembra.Controller

Item {
    CueRowModel { id: cues }
    CueRowModel { id: other }
    CuesInView { id: in_view; source: cues }
    Repeater {
        id: items
        model: in_view
        Item {
            required property var model
            readonly property string label: model.label
        }
    }

    TestCase {
        name: "CuesInView"

        function labels() {
            const out = []
            for (let i = 0; i < items.count; ++i)
                out.push(items.itemAt(i).label)
            return out
        }

        function init() {
            in_view.source = cues
            in_view.range = Qt.point(0, -1)
            cues.set_rows([{ label: "a", time: 30 }, { label: "b", time: 10 }, { label: "c", time: 20 },
                           { label: "d", time: 40 }, { label: "nan", time: NaN }])
        }

        // The cues whose time lies in the range (ends included), always in the list's order.
        function test_rows_follow_the_range_data() {
            return [
                { tag: "empty range", range: Qt.point(0, -1), shown: [] },
                { tag: "one cue", range: Qt.point(15, 25), shown: ["c"] },
                { tag: "ends included", range: Qt.point(10, 30), shown: ["a", "b", "c"] },
                { tag: "list order, not time order", range: Qt.point(0, 100), shown: ["a", "b", "c", "d"] },
                { tag: "past the last", range: Qt.point(41, 100), shown: [] }
            ]
        }

        function test_rows_follow_the_range(row) {
            in_view.range = row.range
            compare(labels(), row.shown)
            compare(in_view.count, row.shown.length)
        }

        // A moving view keeps the items of the cues that stay in it.
        function test_a_moving_range_keeps_the_items_that_stay() {
            in_view.range = Qt.point(15, 35)
            const kept = items.itemAt(1)
            compare(kept.label, "c")
            in_view.range = Qt.point(18, 45)
            compare(labels(), ["a", "c", "d"])
            verify(items.itemAt(1) === kept)
        }

        // Of the cues of one bucket only the last ones in the list's order show.
        function test_a_pile_shows_its_top_cues() {
            cues.set_rows([{ label: "a", time: 10.0 }, { label: "b", time: 10.2 }, { label: "c", time: 10.4 },
                           { label: "d", time: 11.5 }, { label: "e", time: 10.1 }])
            wait(0)  // the times changed: the order is read again when the loop turns
            in_view.range = Qt.point(0, 100)
            in_view.bucket = 1
            in_view.per_bucket = 2
            compare(labels(), ["c", "d", "e"])
            in_view.per_bucket = 0
            compare(labels(), ["a", "b", "c", "d", "e"])
            in_view.bucket = 0
        }

        function test_the_list_changing_under_it() {
            in_view.range = Qt.point(15, 35)
            // A cue recorded in view.
            cues.set_rows([{ label: "a", time: 30 }, { label: "b", time: 10 }, { label: "c", time: 20 },
                           { label: "d", time: 40 }, { label: "nan", time: NaN }, { label: "e", time: 25 }])
            compare(labels(), ["a", "c", "e"])
            // A label changes in place; a time moves a cue out (after the loop turns).
            cues.set_rows([{ label: "A", time: 30 }, { label: "b", time: 10 }, { label: "c", time: 50 },
                           { label: "d", time: 40 }, { label: "nan", time: NaN }, { label: "e", time: 25 }])
            compare(labels()[0], "A")
            tryCompare(in_view, "count", 2)
            compare(labels(), ["A", "e"])
            // Rows dropped from the end go with their items.
            cues.set_rows([{ label: "A", time: 30 }])
            compare(labels(), ["A"])
            // Another source replaces every row; none shows without one.
            other.set_rows([{ label: "x", time: 16 }])
            in_view.source = other
            compare(labels(), ["x"])
            in_view.source = null
            compare(labels(), [])
        }
    }
}
