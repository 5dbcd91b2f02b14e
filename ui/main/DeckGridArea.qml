import QtQuick
import Nembra.Ui
import "MainLayout.js" as MainLayout

// The deck area in the grid arrangement: two decks a row, decks 1 to 4 at most. Rows share the
// height by their panels' bounds; the two panels of a row share its width equally.
Item {
    id: area

    property var bridge: null
    property int deck_count: 0

    readonly property int rows: MainLayout.grid_rows(deck_count)
    property int _serial: 0
    readonly property var row_cells: {
        _serial
        const out = []
        for (let i = 0; i < rows; ++i) {
            const row = repeater.itemAt(i)
            out.push(row ? row.bounds : { min: 0, pref: 0, max: Infinity, stretch: 1 })
        }
        return out
    }
    readonly property var bounds: MainLayout.column_bounds(row_cells, 20, 0)
    readonly property var boxes: MainLayout.box_layout(row_cells, height, 20, 0, 0)

    Repeater {
        id: repeater
        model: area.rows
        onItemAdded: area._serial++
        onItemRemoved: area._serial++

        Item {
            id: grid_row
            required property int index
            objectName: "grid_row_" + index

            readonly property var box: area.boxes[index] || { pos: 0, size: 0 }
            readonly property var bounds: MainLayout.row_bounds([
                { min: left.panel_minimum_height, pref: left.panel_preferred_height, max: left.panel_maximum_height },
                { min: right.panel_minimum_height, pref: right.panel_preferred_height, max: right.panel_maximum_height }])
            // Cells start from width 0, so two panels fit the narrowest window.
            readonly property var columns: MainLayout.box_layout([
                { min: 0, pref: left.panel_preferred_width, max: left.panel_maximum_width, stretch: 1 },
                { min: 0, pref: right.panel_preferred_width, max: right.panel_maximum_width, stretch: 1 }],
                width, 20, 15, 15)

            y: box.pos
            width: area.width
            height: box.size

            DeckCell {
                id: left
                objectName: "deck_cell_" + deck_number
                bridge: area.bridge
                deck_number: grid_row.index * 2 + 1
                x: grid_row.columns[0].pos
                width: grid_row.columns[0].size
                height: grid_row.height
            }
            DeckCell {
                id: right
                objectName: "deck_cell_" + deck_number
                bridge: area.bridge
                deck_number: grid_row.index * 2 + 2
                x: grid_row.columns[1].pos
                width: grid_row.columns[1].size
                height: grid_row.height
            }
        }
    }
}
