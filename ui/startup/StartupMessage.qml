import QtQuick
import QtQuick.Window
import Nembra.Ui

// A message at start-up that the person must answer before the program goes on: a title, a plain
// text and a row of buttons. A click on a button, Enter (the default button) or Escape (the
// cancelling one) answers `chosen` with the button's index; closing the window answers as Escape.
// It works without a window manager: it places itself and takes the keyboard when shown.
Window {
    id: window

    property string message: ""
    property var buttons: ["OK"]
    property int default_index: 0
    property int cancel_index: buttons.length - 1

    signal chosen(int index)

    property bool answered: false
    function answer(index) {
        if (answered)
            return
        answered = true
        chosen(index)
    }

    flags: Qt.Dialog
    modality: Qt.ApplicationModal
    color: Theme.window_background
    width: 520
    height: Math.max(160, text_box.implicitHeight + 110)
    x: Screen.width > 0 ? Math.round((Screen.width - width) / 2) : 100
    y: Screen.height > 0 ? Math.round((Screen.height - height) / 3) : 100
    visible: false

    onVisibleChanged: if (visible) { requestActivate(); keys.forceActiveFocus() }
    onClosing: answer(cancel_index)

    Item {
        id: keys
        anchors.fill: parent
        focus: true
        Keys.onReturnPressed: window.answer(window.default_index)
        Keys.onEnterPressed: window.answer(window.default_index)
        Keys.onEscapePressed: window.answer(window.cancel_index)
    }

    Text {
        id: text_box
        objectName: "message"
        x: 20
        y: 20
        width: parent.width - 40
        text: window.message
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 15
        color: Theme.text_color
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Row {
        objectName: "buttons"
        anchors.right: parent.right
        anchors.rightMargin: 20
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 20
        spacing: 10
        Repeater {
            model: window.buttons
            AppButton {
                required property string modelData
                required property int index
                objectName: "button_" + index
                text: modelData
                width: Math.max(100, implicitWidth + 24)
                background: index === window.default_index ? "#2d4f6b" : "#1f1f1f"
                onClicked: window.answer(index)
                Accessible.role: Accessible.Button
                Accessible.name: modelData
            }
        }
    }
}
