import QtQuick
import QtQuick.Window
import Nembra.Ui

// The Set List: the show's tracks with their start times, edited in place, above a toolbar of
// Clear (after a confirmation), Add, Import and Export. The window holds no setlist: it shows
// `rows` and raises a signal for every action; Escape hides it.
Window {
    id: window

    property var bridge: null
    property bool float_on_top: false
    // A SetlistRowModel the program hands in (a ListModel with the same roles in tests).
    property var rows: null
    property alias selected_row: table.selected_row
    // An import is being read: the program sets this until the result is shown.
    property bool importing: false

    signal add_setlist_track()
    signal clear_setlist()
    signal delete_setlist_row(int index, string track)
    signal export_setlist()
    signal import_setlist()
    signal sort_setlist()

    title: "Set List"
    color: "#1c1c1c"
    // Above other applications' windows only while Float On Top is on, as the setting says; the
    // program sets it at start and at Apply.
    flags: float_on_top ? (Qt.Window | Qt.WindowStaysOnTopHint) : Qt.Window
    minimumWidth: 600
    minimumHeight: 400
    width: 600
    height: 400
    visible: false

    // Add hands over the row to edit next.
    function edit_row(position) {
        table.edit_row(position)
    }

    // Centred on the column below the window's top inset.
    function open_clear_confirm() {
        const popup = clear_slot.open(confirm_component,
                                      { x: main_column.width / 2 - 100, y: main_column.height / 2 - 50 })
        popup.confirmed.connect(window.clear_setlist)
    }

    Component { id: confirm_component; ConfirmPopup {} }

    // A dialog over the window (Import's and Export's file dialogs open in its overlay) leaves the
    // focus with none of our items when it closes: the keys go back to the list's scope, so the
    // page keys work without a click.
    onActiveFocusItemChanged: {
        if (active && (activeFocusItem === null || activeFocusItem === contentItem))
            key_scope.forceActiveFocus()
    }

    Item {
        id: main_column
        objectName: "main_column"
        y: 10
        width: window.width
        height: window.height - 10
        PopupSlot { id: clear_slot; objectName: "clear_slot"; z: 1 }

        // Takes the keys from the start and after a press where nothing above handles it (a gap in
        // the toolbar); the table's fields are not inside it, so Escape typed in a field leaves the
        // window open. The page keys it gets move the table.
        FocusScope {
            id: key_scope
            objectName: "key_scope"
            anchors.fill: parent
            focus: true
            MouseArea {
                anchors.fill: parent
                onPressed: key_scope.forceActiveFocus(Qt.MouseFocusReason)
            }
            Keys.onEscapePressed: (event) => {
                if (event.modifiers === Qt.NoModifier)
                    window.hide()
            }
            Keys.onPressed: (event) => { event.accepted = table.page_key(event) }
        }

        SetlistToolbar {
            id: toolbar
            objectName: "toolbar"
            width: main_column.width
            importing: window.importing
            onClear_clicked: window.open_clear_confirm()
            onAdd_clicked: window.add_setlist_track()
            onImport_pressed: window.requestActivate()
            onImport_clicked: window.import_setlist()
            onExport_pressed: window.requestActivate()
            onExport_clicked: window.export_setlist()
        }

        SetlistTable {
            id: table
            objectName: "table"
            y: toolbar.height
            width: main_column.width
            height: main_column.height - toolbar.height
            rows: window.rows

            onSort_requested: window.sort_setlist()
            onDelete_row: (entry, track) => window.delete_setlist_row(entry, track)
            onRename_row: (entry, track, shown) => {
                if (window.bridge)
                    window.bridge.setlist_track_edited(entry, track, shown)
            }
            onRetime_row: (entry, h, m, s, f, shown) => {
                if (window.bridge)
                    window.bridge.setlist_time_edited(entry, h, m, s, f, shown)
            }
            onRow_selected: (entry) => {
                if (window.bridge)
                    window.bridge.select_setlist_row(entry)
            }
            onRow_deselected: {
                if (window.bridge)
                    window.bridge.select_setlist_row(-1)
            }
            onOpen_in_editor: (track) => {
                if (window.bridge)
                    window.bridge.open_setlist_track_in_cue_editor(track)
            }
        }
    }
}
