import QtQuick
import QtQuick.Controls.Basic
import Nembra.Ui
import "SetlistMath.js" as SetlistMath

// One Set List row: the filter cell (click: filter the Cue List to this track, again: all tracks;
// right press: the row menu), the title (elided while not edited, whole in its tooltip) and the
// four parts of the start time, edited in place.
// The row changes nothing itself: every request leaves as a signal.
Rectangle {
    id: root

    // The row's place in the list.
    property int position: 0
    property string track: "Cue"
    property string hour: "00"
    property string minute: "00"
    property string second: "00"
    property string frame: "00"
    property bool selected: false
    property real row_width: 600
    property real row_height: 40

    signal select_requested(int position)
    signal deselect_requested()
    signal delete_requested()
    signal open_in_editor_requested()
    signal track_edited(string text)
    signal time_edited(string hour, string minute, string second, string frame)


    readonly property real w: row_width
    readonly property real h: row_height

    width: row_width
    height: row_height
    color: "#323232"

    function focus_title() {
        track_input.forceActiveFocus(Qt.OtherFocusReason)
    }

    function commit_title(on_enter) {
        const text = track_input.text
        if (on_enter || (track_input.edited && text !== "" && text !== track))
            track_edited(text)
        track_input.show_value()
    }

    // The committed field gives its own text; the other three positions carry the row's values.
    function commit_time(field, part) {
        const text = SetlistMath.committed_time_text(field.text, part === 0)
        field.text = text
        const parts = [hour, minute, second, frame]
        parts[part] = text
        time_edited(parts[0], parts[1], parts[2], parts[3])
        field.show_value()
    }

    function open_menu() {
        menu_slot.open(menu_component, { x: 0, y: root.row_height })
    }

    Rectangle {
        id: filter_cell
        objectName: "filter_cell"
        width: 0.05 * root.w
        height: root.h
        color: root.selected ? "#c88c32" : "#464646"
        clip: true

        MouseArea {
            id: filter_touch
            objectName: "filter_touch"
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            onPressed: (mouse) => {
                if (mouse.button === Qt.RightButton)
                    root.open_menu()
            }
            onClicked: (mouse) => {
                if (mouse.button !== Qt.LeftButton)
                    return
                if (root.selected)
                    root.deselect_requested()
                else
                    root.select_requested(root.position)
            }

            TintedIcon {
                objectName: "filter_icon"
                x: (0.05 * root.w - 0.6 * root.h) / 2
                y: (root.h - 0.6 * root.h) / 2
                width: 0.6 * root.h
                height: 0.6 * root.h
                source: Qt.resolvedUrl("icons/funnel.svg")
                fill_mode: Image.PreserveAspectFit
                tint: root.selected ? "#323232" : "#c8c8c8"
                Accessible.role: Accessible.Graphic
            }

            HoverTooltip {
                objectName: "filter_help_hover"
                anchors.fill: parent
                // Away while the menu it announces is open: the bubble would cover its first row.
                text: menu_slot.popup ? ""
                    : "**Click** to filter cues to this track (click again to clear).\n\n**Right-click** for more: open in the cue editor, or delete."
            }
        }

        PopupSlot { id: menu_slot; objectName: "menu_slot" }

        Component {
            id: menu_component
            SetlistRowMenu {
                onOpen_in_editor: {
                    menu_slot.close()
                    root.open_in_editor_requested()
                }
                onDelete_chosen: {
                    root.delete_requested()
                    menu_slot.close()
                }
            }
        }
    }

    Item {
        id: track_cell
        x: 0.05 * root.w
        width: 0.5 * root.w
        height: root.h
        clip: true

        SetlistCellField {
            id: track_input
            objectName: "track_input"
            // Out of editing, a title longer than the cell gives way to its elided copy below; the
            // field still takes the click that starts an edit. It ends 5 px inside the cell, as its
            // elided copy does, so the end of a long title being edited and the cursor there show.
            readonly property bool shows_elided: !activeFocus && contentWidth > track_text.width
            x: 5
            y: 5
            width: track_text.width
            height: root.h - 10
            opacity: shows_elided ? 0 : 1
            value: root.track
            onEnter_pressed: root.commit_title(true)
            onFocus_left: root.commit_title(false)
        }

        Text {
            id: track_text
            objectName: "track_text"
            x: track_input.x
            y: track_input.y
            width: Math.max(0, track_cell.width - 10)
            height: track_input.height
            visible: track_input.shows_elided
            text: track_input.text
            textFormat: Text.PlainText
            font: track_input.font
            color: track_input.color
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            // The field offers the title to assistive tools.
            Accessible.ignored: true
        }

        HoverTooltip {
            objectName: "track_title_hover"
            anchors.fill: parent
            text: root.track
            plain_text: true
        }
    }

    Repeater {
        model: 4
        Rectangle {
            required property int index
            x: (0.6 + 0.1 * index) * root.w
            width: 2
            height: root.h
            color: "#646464"
        }
    }

    Repeater {
        id: time_cells
        model: ["hour_input", "min_input", "sec_input", "frame_input"]
        Item {
            id: time_cell
            required property int index
            required property string modelData
            x: (0.6 + 0.1 * index) * root.w
            width: 0.1 * root.w
            height: root.h
            clip: true

            SetlistCellField {
                id: time_input
                objectName: time_cell.modelData
                y: 5
                width: 0.1 * root.w
                height: root.h - 10
                numeric: true
                value: [root.hour, root.minute, root.second, root.frame][time_cell.index]
                onEnter_pressed: root.commit_time(time_input, time_cell.index)
                onFocus_left: root.commit_time(time_input, time_cell.index)
            }
        }
    }

    Rectangle {
        y: root.h - 1
        width: root.w
        height: 1
        color: "#646464"
    }
}
