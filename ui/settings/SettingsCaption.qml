import QtQuick
import Nembra.Ui

// The caption of a settings row, at the window's scale and never below 11 px.
Text {
    property real size: 13

    textFormat: Text.PlainText
    font.pixelSize: SettingsMath.legible(size * WidgetMath.window_scale(Window.window))
    color: "#c8c8c8"
    elide: Text.ElideRight
    verticalAlignment: Text.AlignVCenter
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
