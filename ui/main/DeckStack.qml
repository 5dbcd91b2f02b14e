import QtQuick
import Nembra.Ui
import "MainLayout.js" as MainLayout

// The deck area in the stacked arrangement: one panel per shown deck, top to bottom; with two
// decks an empty filler below them takes a share of the spare height.
Item {
    id: stack

    property var bridge: null
    property int deck_count: 0
    property real ui_scale: 1.0

    readonly property int count: Math.max(0, deck_count)
    readonly property bool has_filler: Math.abs(deck_count - 2) < 0.000001
    readonly property real spacing: MainLayout.stack_spacing(deck_count)
    property int _serial: 0
    readonly property var cells: {
        _serial
        const panels = []
        for (let i = 0; i < count; ++i) {
            const c = repeater.itemAt(i)
            panels.push(c ? { min: c.panel_minimum_height, pref: c.panel_preferred_height,
                                   max: c.panel_maximum_height } : null)
        }
        return MainLayout.stack_cells(deck_count, ui_scale, panels)
    }
    readonly property var bounds: MainLayout.column_bounds(cells, spacing, 30)
    readonly property var boxes: MainLayout.box_layout(cells, height, spacing, 15, 15)

    Repeater {
        id: repeater
        model: stack.count
        onItemAdded: stack._serial++
        onItemRemoved: stack._serial++

        DeckCell {
            required property int index
            readonly property var box: stack.boxes[index] || { pos: 0, size: 0 }
            objectName: "deck_cell_" + deck_number
            bridge: stack.bridge
            deck_number: index + 1
            stacked: true
            x: 15
            y: box.pos
            width: Math.max(0, stack.width - 30)
            height: box.size
        }
    }

    Loader {
        objectName: "filler_part"
        readonly property var box: stack.boxes[stack.count] || { pos: 0, size: 0 }
        active: stack.has_filler
        x: 15
        y: box.pos
        width: Math.max(0, stack.width - 30)
        height: box.size
        sourceComponent: Item { objectName: "two_deck_filler" }
    }
}
