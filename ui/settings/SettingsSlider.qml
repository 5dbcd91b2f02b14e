import QtQuick
import Nembra.Ui
import QtQuick.Controls.Basic

// The pages' slider: 0 to 100 in steps of 1 unless the page sets the range; hundredths over 0 to
// 1. The page binds `form_value` to its form field and writes the form from `moved_to`, which
// reports every value the slider takes other than the form's: a drag, an arrow key, an
// assistive step or set-value, increase() and decrease(). A click or Tab gives it the keyboard.
Slider {
    id: root

    signal moved_to(real value)

    // The form's value; shown held to the range, so a stored value outside it is left alone until
    // the user moves the slider.
    property real form_value: 0
    readonly property real shown_value: Math.min(Math.max(form_value, Math.min(from, to)), Math.max(from, to))
    property bool complete: false

    from: 0
    to: 100
    stepSize: SettingsMath.slider_step(from, to)
    snapMode: Slider.SnapAlways
    focusPolicy: Qt.StrongFocus

    // A Binding, not a plain one: a step or an assistive set-value assigns `value`, and the slider
    // must still follow the form afterwards.
    Binding on value { value: root.shown_value }
    onValueChanged: {
        if (complete && Math.abs(value - shown_value) > 1e-6)
            moved_to(value)
    }
    Component.onCompleted: complete = true

    // Assistive tools read the range from these (Qt Quick's accessible value interface asks for
    // them by name); without them it reports 0 to 0.
    readonly property real minimumValue: Math.min(from, to)
    readonly property real maximumValue: Math.max(from, to)

    Accessible.onIncreaseAction: increase()
    Accessible.onDecreaseAction: decrease()
}
