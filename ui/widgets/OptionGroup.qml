import QtQuick
import QtQuick.Layouts

// Mutually exclusive options in a line, one entry per model string.
RowLayout {
    id: root

    property var model: []
    property int current_index: 0
    // Length each entry is given along the line.
    property real entry_length: 60

    signal selected(int index)

    spacing: 8

    // As in Dropdown: an owner's binding of current_index survives a choice.
    property bool choosing: false
    property int chosen_index: 0
    Binding {
        target: root
        property: "current_index"
        value: root.chosen_index
        when: root.choosing
        restoreMode: Binding.RestoreBinding
    }

    Repeater {
        model: root.model
        OptionEntry {
            required property var modelData
            required property int index
            text: String(modelData)
            checked: index === root.current_index
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: root.entry_length
            onClicked: {
                root.chosen_index = index
                root.choosing = true
                root.selected(index)
                root.choosing = false
            }
        }
    }
}
