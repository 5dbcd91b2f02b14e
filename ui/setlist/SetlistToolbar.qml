import QtQuick
import Nembra.Ui
import "SetlistMath.js" as SetlistMath

// The Set List's buttons: "Clear" alone at the left, "Add", "Import" (with its help) and "Export"
// right of a 60 % gap. Import and Export also say when they are pressed: a file dialog opens over
// the window it was asked from, so the window takes the focus first.
Item {
    id: root

    signal clear_clicked()
    signal add_clicked()
    signal import_pressed()
    signal import_clicked()
    signal export_pressed()
    signal export_clicked()

    property bool importing: false

    height: 35

    // Each button at least as wide as its word with the frame and a little air around it.
    readonly property int label_air: 8
    readonly property var cells: SetlistMath.toolbar_cells(width, [clear_button.implicitWidth + label_air,
                                                                   add_button.implicitWidth + label_air,
                                                                   import_button.implicitWidth + label_air,
                                                                   export_button.implicitWidth + label_air])

    AppButton {
        id: clear_button
        objectName: "clear_button"
        x: root.cells[0].x
        width: root.cells[0].width
        height: 30
        text: "Clear"
        onClicked: root.clear_clicked()
    }
    AppButton {
        id: add_button
        objectName: "add_button"
        x: root.cells[1].x
        width: root.cells[1].width
        height: 30
        text: "Add"
        onClicked: root.add_clicked()
    }
    AppButton {
        id: import_button
        objectName: "import_button"
        x: root.cells[2].x
        width: root.cells[2].width
        height: 30
        text: "Import"
        enabled: !root.importing
        opacity: enabled ? 1 : 0.5
        onPressedChanged: if (pressed) root.import_pressed()
        onClicked: root.import_clicked()
        HoverTooltip {
            objectName: "import_help_hover"
            anchors.fill: parent
            text: "Import a setlist from **CSV**, **ODS** (spreadsheet) or **Traktor NML**."
        }
    }
    AppButton {
        id: export_button
        objectName: "export_button"
        x: root.cells[3].x
        width: root.cells[3].width
        height: 30
        text: "Export"
        onPressedChanged: if (pressed) root.export_pressed()
        onClicked: root.export_clicked()
    }
}
