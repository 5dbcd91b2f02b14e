import QtQuick
import QtQuick.Layouts
import Nembra.Ui

// A caption and its on/off box at the row's right end, at most 60 wide. The box shows `is_on`;
// a click raises `flip` for the page to write its form field.
RowLayout {
    id: root

    property string caption: ""
    property bool is_on: false
    property int caption_alignment: Text.AlignVCenter
    property string toggle_name: ""

    signal flip()

    spacing: 0
    Layout.fillWidth: true

    SettingsCaption {
        text: root.caption
        size: 18
        verticalAlignment: root.caption_alignment
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Layout.fillWidth: true
        Layout.fillHeight: true
    }
    SettingsToggle {
        objectName: root.toggle_name
        caption: root.caption
        is_on: root.is_on
        flips: false
        Layout.maximumWidth: 60
        Layout.preferredWidth: 60
        Layout.fillHeight: true
        onClicked: root.flip()
    }
}
