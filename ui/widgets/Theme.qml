pragma Singleton
import QtQuick

// Style colours of a window. Every window runs in the dark scheme; dark_mode switches the set.
QtObject {
    property bool dark_mode: true

    readonly property color window_background: dark_mode ? "#1c1c1c" : "#fafafa"
    readonly property color text_color: dark_mode ? "#ffffff" : "#e6000000"
    readonly property color inverse_text_color: dark_mode ? "#000000" : "#ffffff"
    readonly property color popup_background: dark_mode ? "#2c2c2c" : "#f0f0f0"
    readonly property color popup_border: dark_mode ? "#14ffffff" : "#73000000"
    readonly property color accent: dark_mode ? "#60cdff" : "#005fb8"
    readonly property color selection_background: "#0078d4"
    readonly property color selection_foreground: dark_mode ? "#000000" : "#ffffff"
}
