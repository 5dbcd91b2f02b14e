import QtQuick
import Nembra.Ui

// The project-name field of the project bar and of the mixer row. It shows the program's project
// name whenever it is not being edited, and hands its text to the program on Enter and on every
// focus change; after Enter the window's shortcuts take the keyboard again (finished).
LineField {
    id: root

    property var bridge: null

    signal finished()

    readonly property string stored_name: bridge ? bridge.project_name : ""

    function commit() {
        if (bridge)
            bridge.project_name_changed(text)
    }

    Component.onCompleted: text = stored_name
    onStored_nameChanged: {
        if (!activeFocus)
            text = stored_name
    }
    onActiveFocusChanged: {
        commit()
        // Unfocused, the field shows what the program holds: a project imported meanwhile is not
        // overwritten by a name left in the field.
        if (!activeFocus)
            text = stored_name
    }
    onAccepted: {
        commit()
        finished()
    }
}
