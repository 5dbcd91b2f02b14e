import QtQuick
import Nembra.Ui
import QtQuick.Controls.Basic

// The pages' slider: 0 to 100 in steps of 1 unless the page sets the range; hundredths over 0 to
// 1. `moved_to` reports the user's value; `value` follows the form through the page's binding.
Slider {
    id: root

    signal moved_to(real value)

    from: 0
    to: 100
    stepSize: SettingsMath.slider_step(from, to)
    snapMode: Slider.SnapAlways
    focusPolicy: Qt.NoFocus
    onMoved: moved_to(value)
}
