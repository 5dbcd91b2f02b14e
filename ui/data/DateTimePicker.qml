import QtQuick
import QtQuick.Controls.Basic
import "DateTimeMath.js" as DateTimeMath

// The popup in which one date-time field is edited. It reads the field's five values and never
// writes them: each edit goes to the field's notify_changed with all five, and the window stores
// them as the new range, which flows back into the field.
Popup {
    id: root

    // The DateTimeField that opened it.
    required property var host

    x: 0
    y: host.height + 4
    width: 320
    height: 130
    padding: 0
    margins: 0
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onClosed: destroy()

    function report(day, month, year, hour, minute) {
        host.notify_changed(day, month, year, hour, minute)
    }

    background: Rectangle {
        color: "#191919"
        border.width: 1
        border.color: "#3c3c3c"
        radius: 4
    }

    // A click on the panel keeps it open and takes the focus from a field being typed in.
    MouseArea {
        anchors.fill: parent
        onPressed: root.contentItem.forceActiveFocus()
    }

    Column {
        x: 10
        y: 10
        width: 300
        spacing: 10

        Row {
            spacing: 6
            height: 30
            Text {
                width: 40; height: 30
                text: "Date"; color: "#b4b4b4"; font.pixelSize: 12
                verticalAlignment: Text.AlignVCenter
                Accessible.role: Accessible.StaticText; Accessible.name: text
            }
            PickerNumberField {
                objectName: "day_field"
                value: root.host.day; minimum: 1; maximum: 31
                onValue_edited: v => root.report(v, root.host.month, root.host.year, root.host.hour, root.host.minute)
            }
            Text {
                height: 30; text: "/"; color: "#ffffff"; verticalAlignment: Text.AlignVCenter
                Accessible.role: Accessible.StaticText; Accessible.name: text
            }
            PickerNumberField {
                objectName: "month_field"
                value: root.host.month; minimum: 1; maximum: 12
                onValue_edited: v => root.report(root.host.day, v, root.host.year, root.host.hour, root.host.minute)
            }
            Text {
                height: 30; text: "/"; color: "#ffffff"; verticalAlignment: Text.AlignVCenter
                Accessible.role: Accessible.StaticText; Accessible.name: text
            }
            PickerNumberField {
                objectName: "year_field"
                width: 70
                value: root.host.year; minimum: 0; maximum: 9999; digits: 4
                onValue_edited: v => root.report(root.host.day, root.host.month, v, root.host.hour, root.host.minute)
            }
        }

        Row {
            spacing: 6
            height: 30
            Text {
                width: 40; height: 30
                text: "Time"; color: "#b4b4b4"; font.pixelSize: 12
                verticalAlignment: Text.AlignVCenter
                Accessible.role: Accessible.StaticText; Accessible.name: text
            }
            PickerNumberField {
                objectName: "hour_field"
                value: DateTimeMath.hour_12(root.host.hour); minimum: 1; maximum: 12
                onValue_edited: v => root.report(root.host.day, root.host.month, root.host.year,
                                                 DateTimeMath.hour_from_12(v, root.host.hour), root.host.minute)
            }
            Text {
                height: 30; text: ":"; color: "#ffffff"; verticalAlignment: Text.AlignVCenter
                Accessible.role: Accessible.StaticText; Accessible.name: text
            }
            PickerNumberField {
                objectName: "minute_field"
                value: root.host.minute; minimum: 0; maximum: 59
                onValue_edited: v => root.report(root.host.day, root.host.month, root.host.year, root.host.hour, v)
            }
            PickerAmPmToggle {
                objectName: "am_pm"
                is_pm: root.host.hour > 11
                onPeriod_selected: pm => root.report(root.host.day, root.host.month, root.host.year,
                                                     DateTimeMath.hour_in_period(root.host.hour, pm), root.host.minute)
            }
        }
    }
}
