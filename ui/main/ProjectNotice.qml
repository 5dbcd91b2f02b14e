import QtQuick

// One notice of the main window about project.ods: why it is not saved or what a merge let go
// (red), or that LibreOffice has it open (amber). Hidden while its text is empty. A dismissable one hides on a click until its
// text changes.
Rectangle {
    id: notice

    property string text: ""
    property bool warning: false
    property bool dismissable: false
    property real ui_scale: 1.0
    property string dismissed: ""

    visible: text.length > 0 && text !== dismissed
    // A notice put away comes back with the next one, even one worded the same.
    onTextChanged: if (text !== dismissed) dismissed = ""
    height: visible ? label.implicitHeight + 6 : 0
    radius: 3
    color: warning ? "#4a1c1c" : "#3f3418"
    border.color: warning ? "#d25a5a" : "#c8a046"
    border.width: 1

    Text {
        id: label
        objectName: "project_notice_text"
        x: 6
        y: 3
        width: notice.width - 12
        text: notice.text
        textFormat: Text.PlainText
        // Whole, however long: a backup's path ends with the part that tells it apart.
        wrapMode: Text.Wrap
        color: notice.warning ? "#ffb4b4" : "#f0d890"
        // A warning is read from the desk: it keeps 11 px in the smallest window.
        font.pixelSize: Math.max(11, 12 * notice.ui_scale)
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    MouseArea {
        anchors.fill: parent
        enabled: notice.dismissable
        onClicked: notice.dismissed = notice.text
    }
}
