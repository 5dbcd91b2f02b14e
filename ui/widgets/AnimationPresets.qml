pragma Singleton
import QtQuick

// Shared animation timings (ms).
QtObject {
    readonly property int button_press: 50
    readonly property int settings_transition: 150
    readonly property int panel_transition: 150
    // ease-out, cubic-bezier(0, 0, 0.58, 1)
    readonly property var settings_curve: [0, 0, 0.58, 1, 1, 1]
}
