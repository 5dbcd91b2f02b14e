import QtQuick
import QtQuick.Layouts
import Nembra.Ui

// The Actions window's content: the track history's export range with Export and Clear History,
// the chat log's Export Chat and Clear Chat Log, and Clear Cache. Each clearing asks "You sure
// boo?" first; the window only raises the signals, the program acts and checks.
Item {
    id: root

    // year, month, day, hour, minute, second (local time); each edit stores a new list.
    property var history_start: [0, 0, 0, 0, 0, 0]
    property var history_end: [0, 0, 0, 0, 0, 0]

    signal export_history(var start, var end)
    signal export_chat()
    signal clear_history()
    signal clear_chat_log()
    signal clear_cache()

    // What the content needs: the dates unelided, the chat row, every text.
    readonly property real minimum_width: 16 + 40 + Math.max(start_field.text_width + end_field.text_width + 68 + 110 + 32,
                                                             296, Math.ceil(history_heading.implicitWidth))
    readonly property real minimum_height: 16 + Math.ceil(content_column.implicitHeight)

    // The confirmations shown last, one per clearing.
    property var clear_history_confirm: null
    property var clear_chat_log_confirm: null
    property var clear_cache_confirm: null
    // The one being opened, typed so that its signal is known.
    property ConfirmPopup opening: null

    // A new list keeps the stored second, which no control shows.
    function with_edit(old, day, month, year, hour, minute) {
        return [year, month, day, hour, minute, old[5]]
    }

    function open_confirmation(name, action) {
        const open = root[name]
        root[name] = null
        if (open)
            open.close()
        root.opening = confirm_component.createObject(root, { x: root.width * 0.5 - 100, y: root.height * 0.5 - 50 })
        root.opening.confirmed.connect(action)
        root[name] = root.opening
        root.opening.open()
        root.opening = null
    }

    Component {
        id: confirm_component
        // A press outside only closes it, on the opener too.
        ConfirmPopup { modal: true }
    }

    ColumnLayout {
        id: content_column
        objectName: "content_column"
        x: 8
        y: 8
        width: root.width - 16
        spacing: 16

        Item { Layout.preferredHeight: 4; Layout.fillWidth: true }

        Text {
            id: history_heading
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.fillWidth: true
            text: "Track History"
            font.pixelSize: 16
            color: Theme.text_color
            horizontalAlignment: Text.AlignLeft
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Text {
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.fillWidth: true
            text: "Export"
            font.pixelSize: 13
            color: "#b4b4b4"
            horizontalAlignment: Text.AlignLeft
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        RowLayout {
            objectName: "range_row"
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.fillWidth: true
            spacing: 16

            ColumnLayout {
                spacing: 6
                Layout.fillWidth: true
                Layout.preferredWidth: start_field.implicitWidth
                Text {
                    text: "Start"; font.pixelSize: 13; color: "#b4b4b4"
                    Accessible.role: Accessible.StaticText; Accessible.name: text
                }
                DateTimeField {
                    id: start_field
                    objectName: "start_field"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 32
                    day: root.history_start[2]
                    month: root.history_start[1]
                    year: root.history_start[0]
                    hour: root.history_start[3]
                    minute: root.history_start[4]
                    onChanged: (day, month, year, hour, minute) =>
                               root.history_start = root.with_edit(root.history_start, day, month, year, hour, minute)
                }
            }
            ColumnLayout {
                spacing: 6
                Layout.fillWidth: true
                Layout.preferredWidth: end_field.implicitWidth
                Text {
                    text: "End"; font.pixelSize: 13; color: "#b4b4b4"
                    Accessible.role: Accessible.StaticText; Accessible.name: text
                }
                DateTimeField {
                    id: end_field
                    objectName: "end_field"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 32
                    day: root.history_end[2]
                    month: root.history_end[1]
                    year: root.history_end[0]
                    hour: root.history_end[3]
                    minute: root.history_end[4]
                    onChanged: (day, month, year, hour, minute) =>
                               root.history_end = root.with_edit(root.history_end, day, month, year, hour, minute)
                }
            }
            ColumnLayout {
                spacing: 6
                Layout.preferredWidth: 110
                Text {
                    text: " "; font.pixelSize: 13; color: Theme.text_color
                    Accessible.role: Accessible.StaticText; Accessible.name: text
                }
                AppButton {
                    objectName: "export_button"
                    Layout.preferredWidth: 110
                    Layout.preferredHeight: 32
                    text: "Export"
                    onClicked: root.export_history(root.history_start, root.history_end)
                }
            }
        }
        AppButton {
            objectName: "clear_history_button"
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.fillWidth: true
            text: "Clear History"
            onClicked: root.open_confirmation("clear_history_confirm", root.clear_history)
        }
        Rectangle {
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: "#5a5a5a"
        }
        Text {
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.fillWidth: true
            text: "Chat"
            font.pixelSize: 16
            color: Theme.text_color
            horizontalAlignment: Text.AlignLeft
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Row {
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            spacing: 16
            AppButton {
                objectName: "export_chat_button"
                width: 140
                text: "Export Chat"
                onClicked: root.export_chat()
                ActionTip {
                    objectName: "export_chat_tip"
                    text: "Saves every chat message sent or received on this machine as a CSV file."
                }
            }
            AppButton {
                objectName: "clear_chat_log_button"
                width: 140
                text: "Clear Chat Log"
                onClicked: root.open_confirmation("clear_chat_log_confirm", root.clear_chat_log)
                ActionTip {
                    objectName: "clear_chat_log_tip"
                    text: "Deletes the saved chat log. The chat window keeps this session's messages."
                }
            }
        }
        Rectangle {
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: "#5a5a5a"
        }
        Text {
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.fillWidth: true
            text: "Cache"
            font.pixelSize: 16
            color: Theme.text_color
            horizontalAlignment: Text.AlignLeft
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        AppButton {
            objectName: "clear_cache_button"
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.fillWidth: true
            text: "Clear Cache"
            onClicked: root.open_confirmation("clear_cache_confirm", root.clear_cache)
            ActionTip {
                objectName: "clear_cache_tip"
                text: "Deletes every cached waveform and beatgrid. Tracks will be re-fetched from the source the next time they load."
            }
        }
        Rectangle {
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: "#5a5a5a"
        }
        Item { Layout.preferredHeight: 4; Layout.fillWidth: true }
    }

    component ActionTip: HoverTooltip {
        anchors.fill: parent
        max_width: 320
    }
}
