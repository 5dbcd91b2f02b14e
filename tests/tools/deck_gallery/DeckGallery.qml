import QtQuick
import QtQuick.Layouts
import Nembra.Ui

// Both deck panel variants over sample rows: two grid cards above two strips. The panels find the
// window's bridge and scale themselves, as in the program's windows.
Window {
    id: root

    property var bridge: null
    // The window's own scale, as a smaller main window has it.
    property real ui_scale: 1.0

    width: Math.round(1400 * ui_scale)
    height: Math.round(980 * ui_scale)
    color: "#141414"
    visible: true

    Rectangle { anchors.fill: parent; color: "#141414" }

    GridLayout {
        id: grid
        x: 10
        y: 10
        width: root.width - 20
        height: Math.round(470 * root.ui_scale)
        columns: 2
        columnSpacing: 10
        DeckPanelA { objectName: "card1"; Layout.fillWidth: true; Layout.fillHeight: true; deck_number: 1; bridge: root.bridge }
        DeckPanelA { objectName: "card2"; Layout.fillWidth: true; Layout.fillHeight: true; deck_number: 2; bridge: root.bridge }
    }
    ColumnLayout {
        x: 10
        y: grid.y + grid.height + 10
        width: root.width - 20
        height: root.height - y - 10
        spacing: 6
        DeckPanelB { objectName: "strip3"; Layout.fillWidth: true; Layout.fillHeight: true; deck_number: 3; bridge: root.bridge }
        DeckPanelB { objectName: "strip4"; Layout.fillWidth: true; Layout.fillHeight: true; deck_number: 4; bridge: root.bridge }
    }
}
