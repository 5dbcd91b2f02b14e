import QtQuick
import Nembra.Ui

// One cue as a table line: [marker] X | Label | Timecode | Beat | Beat Sync | Script. Every column is
// a fixed fraction of the width right of the marker, the same fractions as CueTableHeader. The row
// stores nothing: edits leave as signals and come back through the text and state inputs.
Rectangle {
    id: root

    property string label_text: "Cue"
    // The cue's track, shown before its label when the table lists cues of several tracks.
    property string track_text: ""
    property string timecode_text: "00:00:00:00"
    property string beat_text: "1.0"
    property bool beat_sync: false
    property bool selectable: false
    property bool selected: false

    signal label_edited(string text)
    signal timecode_edited(string text)
    signal beat_edited(string text)
    signal beat_sync_toggled(bool state)
    signal delete_clicked()
    signal edit_script_clicked()
    signal select_clicked()
    // A field of this row has just been changed by the user (its edit will commit later).
    signal edit_started()
    // A field or the box of this row took the keyboard focus (for example by Tab).
    signal focus_entered()

    readonly property real marker_width: selectable ? height : 0
    readonly property real content_width: width - marker_width

    // A click on a button ends an edit in progress first, so it commits before the click acts.
    function end_edit() {
        root.forceActiveFocus(Qt.MouseFocusReason)
    }

    // Whether the keyboard is in this row (one of its fields or its box).
    function holds_focus() {
        for (let item = Window.activeFocusItem; item; item = item.parent)
            if (item === root)
                return true
        return false
    }

    // Hands on what was typed in any field and not yet committed.
    function commit_edits() {
        label_field.commit()
        timecode_field.commit()
        beat_field.commit()
    }

    color: "transparent"

    Loader {
        objectName: "selection_marker"
        active: root.selectable
        width: root.marker_width
        height: root.height
        sourceComponent: Rectangle {
            color: root.selected ? "#c88c32" : marker_area.containsMouse ? "#5a5a5a" : "#464646"
            MouseArea {
                id: marker_area
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onPressed: root.end_edit()
                onClicked: root.select_clicked()
            }
        }
    }

    Rectangle {
        objectName: "delete_cell"
        x: root.marker_width
        width: 0.05 * root.content_width
        height: root.height
        color: "#464646"
        clip: true
        MouseArea {
            anchors.fill: parent
            onPressed: root.end_edit()
            onClicked: root.delete_clicked()
        }
        Text {
            objectName: "delete_text"
            x: (parent.width - width) / 2
            y: (parent.height - height) / 2
            text: "X"
            color: Theme.text_color
            Accessible.role: Accessible.StaticText
            Accessible.name: "X"
        }
    }

    // The label field starts 5 px into its cell; it ends at the cell's edge, so the caret of a long
    // text stays visible.
    Item {
        objectName: "label_cell"
        x: root.marker_width + 0.05 * root.content_width
        width: 0.3 * root.content_width
        height: root.height
        clip: true
        readonly property real track_width: root.track_text !== "" ? 0.4 * width : 0
        Text {
            objectName: "track_text"
            visible: root.track_text !== ""
            x: 5
            width: Math.max(0, parent.track_width - 10)
            height: root.height
            text: root.track_text
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: "#b4b4b4"
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: root.track_text
            // A row of one track reads as it always did: X, its fields, the box, the script button.
            Accessible.ignored: !visible
        }
        CueCellField {
            id: label_field
            objectName: "label_field"
            x: 5 + parent.track_width
            y: 5
            width: Math.max(0, parent.width - 5 - parent.track_width)
            height: root.height - 10
            font.pixelSize: 16
            horizontalAlignment: TextInput.AlignLeft
            verticalAlignment: TextInput.AlignVCenter
            value: root.label_text
            onDirtyChanged: if (dirty) root.edit_started()
            onActiveFocusChanged: if (activeFocus) root.focus_entered()
            onCommitted: (text) => root.label_edited(text)
        }
    }
    Rectangle {
        objectName: "separator1"
        x: root.marker_width + 0.35 * root.content_width
        width: 2
        height: root.height
        color: "#646464"
    }
    Item {
        objectName: "timecode_cell"
        x: root.marker_width + 0.35 * root.content_width
        width: 0.25 * root.content_width
        height: root.height
        clip: true
        CueCellField {
            id: timecode_field
            objectName: "timecode_field"
            y: 5
            width: parent.width
            height: root.height - 10
            font.pixelSize: 16
            horizontalAlignment: TextInput.AlignHCenter
            verticalAlignment: TextInput.AlignVCenter
            value: root.timecode_text
            onDirtyChanged: if (dirty) root.edit_started()
            onActiveFocusChanged: if (activeFocus) root.focus_entered()
            onCommitted: (text) => root.timecode_edited(text)
        }
    }
    Rectangle {
        objectName: "separator2"
        x: root.marker_width + 0.6 * root.content_width
        width: 2
        height: root.height
        color: "#646464"
    }
    Item {
        objectName: "beat_cell"
        x: root.marker_width + 0.6 * root.content_width
        width: 0.18 * root.content_width
        height: root.height
        clip: true
        CueCellField {
            id: beat_field
            objectName: "beat_field"
            y: 5
            width: parent.width
            height: root.height - 10
            font.pixelSize: 16
            horizontalAlignment: TextInput.AlignHCenter
            verticalAlignment: TextInput.AlignVCenter
            value: root.beat_text
            onDirtyChanged: if (dirty) root.edit_started()
            onActiveFocusChanged: if (activeFocus) root.focus_entered()
            onCommitted: (text) => root.beat_edited(text)
        }
    }
    Rectangle {
        objectName: "separator3"
        x: root.marker_width + 0.78 * root.content_width
        width: 2
        height: root.height
        color: "#646464"
    }
    // The box sits in the middle of the cell, inside 5 px of padding on either side.
    Item {
        objectName: "beat_sync_cell"
        x: root.marker_width + 0.78 * root.content_width
        width: 0.12 * root.content_width
        height: root.height
        clip: true
        CueCheckBox {
            objectName: "check_box"
            x: 5 + (parent.width - 10 - 18) / 2
            y: 5
            width: 18
            height: root.height - 10
            checked: root.beat_sync
            onToggled: (state) => root.beat_sync_toggled(state)
            onActiveFocusChanged: if (activeFocus) root.focus_entered()
        }
    }
    Rectangle {
        objectName: "separator4"
        x: root.marker_width + 0.9 * root.content_width
        width: 2
        height: root.height
        color: "#646464"
    }
    Item {
        objectName: "script_cell"
        x: root.marker_width + 0.9 * root.content_width
        width: 0.1 * root.content_width
        height: root.height
        clip: true
        MouseArea {
            objectName: "script_button"
            x: (parent.width - 24) / 2
            y: (root.height - 24) / 2
            width: 24
            height: 24
            cursorShape: Qt.PointingHandCursor
            onPressed: root.end_edit()
            onClicked: root.edit_script_clicked()
            Image {
                anchors.fill: parent
                source: "icons/edit.svg"
                sourceSize.width: 48
                sourceSize.height: 48
                Accessible.role: Accessible.Graphic
                Accessible.name: ""
            }
        }
    }
    Rectangle {
        objectName: "bottom_line"
        y: root.height - 1
        width: root.width
        height: 1
        color: "#646464"
    }
}
