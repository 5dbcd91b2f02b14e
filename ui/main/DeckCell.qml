import QtQuick
import QtQuick.Layouts
import Nembra.Ui

// Hosts one deck's panel in the grid (stacked false) or the stack (stacked true). The panel takes
// the window's bridge and its deck number and reads its deck's rows itself; the cell reports the
// panel's size bounds to the arrangement around it.
Item {
    id: cell

    property var bridge: null
    property int deck_number: 0
    property bool stacked: false

    readonly property var panel: loader.item
    readonly property real panel_minimum_height: panel ? panel.Layout.minimumHeight : 0
    readonly property real panel_preferred_height: panel ? Math.max(0, panel.implicitHeight) : 0
    readonly property real panel_maximum_height: panel ? panel.Layout.maximumHeight : Infinity
    readonly property real panel_preferred_width: panel ? Math.max(0, panel.implicitWidth) : 0
    readonly property real panel_maximum_width: panel ? panel.Layout.maximumWidth : Infinity

    Loader {
        id: loader
        anchors.fill: parent
        sourceComponent: cell.stacked ? stacked_panel : grid_panel
    }

    Component {
        id: grid_panel
        DeckPanelA { bridge: cell.bridge; deck_number: cell.deck_number }
    }
    Component {
        id: stacked_panel
        DeckPanelB { bridge: cell.bridge; deck_number: cell.deck_number }
    }
}
