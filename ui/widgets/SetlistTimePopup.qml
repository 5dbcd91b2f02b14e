import QtQuick
import QtQuick.Controls.Basic

// Hand-typed start time for adding a deck's track to the setlist: hours : minutes : seconds : frames.
// Enter in any cell submits; a click outside closes without submitting.
Popup {
    id: root

    // The SetlistAddButton that opened it; read at submit time.
    property var owner: null
    property var bridge: null

    padding: 0
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    width: row.implicitWidth + 16
    height: Math.max(22, colon_metrics.height) + 8
    focus: true

    TextMetrics { id: colon_metrics; text: ":"; font.pixelSize: 16 }

    function submit() {
        const title = owner ? owner.title : ""
        const deck = owner ? owner.deck : 0
        if (bridge)
            bridge.add_setlist_entry(title, hours_field.text, minutes_field.text, seconds_field.text, deck,
                                     frames_field.text)
        else if (owner)
            owner.warn_no_bridge()
        if (owner && owner.popup === root)
            owner.popup = null
        close()
    }

    onOpened: hours_field.take_focus()

    background: Rectangle {
        color: "#1e1e1e"
        border.width: 1
        border.color: "#464646"
    }

    // Plain children rather than contentItem: the cells need ids.
    Row {
        id: row
        x: 8
        y: 4
        spacing: 4
        TimecodeDigitField { id: hours_field; objectName: "hours_field"; onAccepted: root.submit() }
        Colon {}
        TimecodeDigitField { id: minutes_field; objectName: "minutes_field"; onAccepted: root.submit() }
        Colon {}
        TimecodeDigitField { id: seconds_field; objectName: "seconds_field"; onAccepted: root.submit() }
        Colon {}
        TimecodeDigitField { id: frames_field; objectName: "frames_field"; onAccepted: root.submit() }
    }

    component Colon: Text {
        text: ":"
        font.pixelSize: 16
        color: "#a0a0a0"
        height: root.height - 8
        verticalAlignment: Text.AlignVCenter
    }
}
