import QtQuick
import Nembra.Ui
import "SetlistMath.js" as SetlistMath

// The Set List table: the caption row (right press: the sort menu), the rows of `rows` 40 px apart
// and an overlay scroll bar. It edits nothing: every request leaves as a signal with the entry's
// position and the title its row showed, and the host refills `rows` in place.
Item {
    id: root

    // A SetlistRowModel, or a ListModel with the same roles.
    property var rows: null
    // The list position highlighted as the Cue List's filter; -1 for none.
    property int selected_row: -1
    readonly property alias list: list

    signal sort_requested()
    signal row_selected(int entry)
    signal row_deselected()
    signal delete_row(int entry, string track)
    signal rename_row(int entry, string track, string shown_track)
    signal retime_row(int entry, string hour, string minute, string second, string frame, string shown_track)
    signal open_in_editor(string track)
    // Asks the row at `position` to put the cursor in its title.
    signal title_focus_requested(int position)

    // Scrolls row `position` into view and puts the cursor in its title.
    function edit_row(position) {
        list.contentY = SetlistMath.offset_showing_row(position, list.contentY, list.height)
        list.forceLayout()
        title_focus_requested(position)
    }

    // PageDown / PageUp move the rows by a page of whole rows, Home / End to the first / last
    // row; true when `event` was one of those keys.
    function page_key(event) {
        return WidgetMath.page_key(event, list, scroll_bar)
    }

    function open_sort_menu(x, y) {
        sort_slot.open(sort_menu_component, { x: x, y: y })
    }

    // The page keys reach the table from a row, and from a field that has no use for them.
    Keys.onPressed: (event) => { event.accepted = page_key(event) }

    PopupSlot { id: sort_slot; objectName: "sort_slot" }

    Component {
        id: sort_menu_component
        SetlistSortMenu { onSort_chosen: root.sort_requested() }
    }

    MouseArea {
        objectName: "header_area"
        width: root.width
        height: 40
        acceptedButtons: Qt.RightButton
        onPressed: (mouse) => root.open_sort_menu(mouse.x, mouse.y)

        SetlistHeader {
            objectName: "header"
            width: root.width
        }
    }

    ListView {
        id: list
        objectName: "list"
        y: 40
        width: root.width
        height: Math.max(0, root.height - 40)
        contentWidth: root.width
        // Rows are built for the visible part and a cache around it; a row leaving the cache
        // commits an edit in progress first (its field loses the focus).
        cacheBuffer: 800
        keyNavigationEnabled: false
        currentIndex: -1
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        model: root.rows
        onMovementStarted: scroll_bar.recently_scrolled = true

        delegate: SetlistRowView {
            id: row_view
            required property int index
            required property var model
            readonly property int entry: model.entry_index

            position: index
            track: model.track
            hour: model.hour
            minute: model.minute
            second: model.second
            frame: model.frame
            row_width: root.width
            row_height: 40
            selected: index === root.selected_row

            onSelect_requested: (position) => {
                root.row_selected(entry)
                root.selected_row = position
            }
            onDeselect_requested: {
                root.row_deselected()
                root.selected_row = -1
            }
            onDelete_requested: root.delete_row(entry, track)
            onOpen_in_editor_requested: root.open_in_editor(track)
            onTrack_edited: (text) => root.rename_row(entry, text, track)
            onTime_edited: (h, m, s, f) => root.retime_row(entry, h, m, s, f, track)

            Connections {
                target: root
                function onTitle_focus_requested(p) {
                    if (p === row_view.position)
                        row_view.focus_title()
                }
            }
        }
    }

    ScrollBar {
        id: scroll_bar
        objectName: "scroll_bar"
        y: 40
        width: root.width
        height: list.height
        view: list
        line: 40
    }
}
