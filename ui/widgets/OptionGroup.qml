import QtQuick
import QtQuick.Layouts

// Pick one value of a short list: a row of buttons, one per option ({label, value}), left to right.
// Every button whose value equals `value` is highlighted, so with no match none is. A click writes
// `value`, then raises selected with it, also when the button was already the selected one.
RowLayout {
    id: root

    property var options: []
    property int value: 0
    // Lower bound of every button's width.
    property real min_option_width: 60

    signal selected(int value)

    spacing: 8

    // As in Dropdown: an owner's binding of value survives a choice; a plain value keeps it.
    property bool choosing: false
    property int chosen_value: 0
    Binding {
        target: root
        property: "value"
        value: root.chosen_value
        when: root.choosing
        restoreMode: Binding.RestoreBinding
    }

    function choose(v) {
        chosen_value = v
        choosing = true
        selected(v)
        choosing = false
    }

    LayoutRepeater {
        model: root.options
        OptionEntry {
            id: entry
            required property var model
            // Arrays hand their rows over as modelData, item models as roles; a row that cannot
            // be read is an empty label with value 0.
            readonly property var option: model.modelData !== undefined ? model.modelData : model
            readonly property int option_value: option && option.value !== undefined ? Number(option.value) : 0
            text: option && option.label !== undefined ? String(option.label) : ""
            checked: option_value === root.value
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumWidth: Math.max(root.min_option_width, text_width)
            Layout.preferredWidth: text_width
            Layout.minimumHeight: Math.max(25, text_height)
            Layout.preferredHeight: text_height
            onClicked: root.choose(entry.option_value)
        }
    }
}
