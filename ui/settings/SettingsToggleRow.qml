import QtQuick
import Nembra.Ui

// A caption and its on/off box side by side; the box shows `is_on` and a click only raises
// `toggled`, so the page writes its form field and the box follows the form.
Item {
    id: root

    property alias text: caption.text
    property bool is_on: false
    property int caption_alignment: Text.AlignVCenter

    signal toggled()

    readonly property var split: SettingsMath.toggle_split(width, caption.implicitWidth, toggle.implicitWidth)

    implicitHeight: Math.max(Math.ceil(caption.implicitHeight), toggle.implicitHeight)

    SettingsCaption {
        id: caption
        objectName: "caption"
        size: 18
        width: root.split.caption
        height: root.height
        elide: Text.ElideNone
        verticalAlignment: root.caption_alignment
    }

    SettingsToggle {
        id: toggle
        objectName: "toggle"
        x: root.split.toggle_x
        width: root.split.toggle
        height: root.height
        caption: root.text
        is_on: root.is_on
        flips: false
        onClicked: root.toggled()
    }
}
