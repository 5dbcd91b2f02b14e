import QtQuick
import QtTest
import "../../ui/setlist/SetlistMath.js" as SetlistMath

TestCase {
    name: "SetlistMath"

    function test_toolbar_keeps_its_gaps() {
        // 600 wide: inner 590, the wide gap 354 and the small ones 5.9; the rest widens the three
        // standard buttons alike.
        const cells = SetlistMath.toolbar_cells(600, [40, 30, 50, 50])
        compare(cells[0].x, 5)
        fuzzyCompare(cells[1].x - (cells[0].x + cells[0].width), 354, 1e-9)
        fuzzyCompare(cells[2].x - (cells[1].x + cells[1].width), 5.9, 1e-9)
        fuzzyCompare(cells[3].x - (cells[2].x + cells[2].width), 5.9, 1e-9)
        compare(cells[2].width, 50)
        fuzzyCompare(cells[3].x + cells[3].width, 595, 1e-9)
    }

    function test_offset_showing_row_data() {
        return [
            { tag: "ninth row below a 200 px view", row: 8, offset: 0, visible: 200, want: 160 },
            { tag: "first row of an empty list", row: 0, offset: 0, visible: 200, want: 0 },
            { tag: "a row above the view", row: 2, offset: 300, visible: 200, want: 80 },
            { tag: "a row in the view", row: 3, offset: 40, visible: 200, want: 40 }
        ]
    }

    function test_offset_showing_row(row) {
        compare(SetlistMath.offset_showing_row(row.row, row.offset, row.visible), row.want)
    }

    function test_committed_time_text_data() {
        return [
            { tag: "empty", text: "", hour: false, want: "00" },
            { tag: "hour 24", text: "24", hour: true, want: "23" },
            { tag: "0023 is 23", text: "0023", hour: true, want: "0023" },
            { tag: "minute 99", text: "99", hour: false, want: "99" }
        ]
    }

    function test_committed_time_text(row) {
        compare(SetlistMath.committed_time_text(row.text, row.hour), row.want)
    }
}
