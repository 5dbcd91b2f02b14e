import QtQuick

// What the save thread says about project.ods, one notice a line under another, each whole: a
// path or a cue's name is the point of it, so the texts wrap and are never cut. The main window
// gives the column a row of its own in either layout; it takes no height while all are empty.
Column {
    id: root

    property var bridge: null
    property real ui_scale: 1.0
    readonly property bool any_shown: not_saved.visible || held.visible || open_elsewhere.visible
                                      || conflict.visible || dropped.visible

    spacing: 3

    ProjectNotice {
        id: not_saved
        objectName: "project_not_saved_notice"
        width: root.width
        warning: true
        ui_scale: root.ui_scale
        text: root.bridge ? root.bridge.project_not_saved : ""
    }
    ProjectNotice {
        id: held
        objectName: "project_held_notice"
        width: root.width
        warning: true
        ui_scale: root.ui_scale
        text: root.bridge ? root.bridge.project_held : ""
    }
    ProjectNotice {
        id: open_elsewhere
        objectName: "project_open_elsewhere_notice"
        width: root.width
        ui_scale: root.ui_scale
        text: root.bridge ? root.bridge.project_open_elsewhere : ""
    }
    // What a merge or a write let go stays until read: a click puts it away until the next one.
    ProjectNotice {
        id: conflict
        objectName: "project_conflict_notice"
        width: root.width
        warning: true
        dismissable: true
        ui_scale: root.ui_scale
        text: root.bridge ? root.bridge.project_conflict : ""
    }
    ProjectNotice {
        id: dropped
        objectName: "project_dropped_notice"
        width: root.width
        warning: true
        dismissable: true
        ui_scale: root.ui_scale
        text: root.bridge ? root.bridge.project_dropped : ""
    }
}
