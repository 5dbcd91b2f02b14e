import QtQuick
import Nembra.Ui
import "LookFeelMath.js" as LookFeelMath

// The "HSV" waveform style's colour: a 20 x 20 swatch above the "H", "S" and "V" sliders. It
// keeps nothing: the sliders show the form's hsv_h/s/v and every change writes that component.
Item {
    id: root

    property var shell: null
    readonly property var form: shell ? shell.form : ({})

    implicitHeight: column.implicitHeight

    function write(name, value) {
        if (shell)
            shell.write_field(name, value)
    }

    Column {
        id: column
        width: root.width
        spacing: 10

        Rectangle {
            objectName: "swatch"
            width: 20
            height: 20
            color: LookFeelMath.swatch_color(Qt, root.form)
        }

        Repeater {
            model: [{ label: "H", field: "hsv_h" }, { label: "S", field: "hsv_s" }, { label: "V", field: "hsv_v" }]
            Item {
                id: row
                required property var modelData
                readonly property real form_value: Number(root.form[modelData.field]) || 0
                width: column.width
                height: Math.max(Math.ceil(label.implicitHeight), 20)

                Text {
                    id: label
                    objectName: "label_" + row.modelData.label
                    height: row.height
                    text: row.modelData.label
                    textFormat: Text.PlainText
                    verticalAlignment: Text.AlignVCenter
                    color: Theme.text_color
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }

                SettingsSlider {
                    id: slider
                    objectName: "slider_" + row.modelData.label
                    x: Math.ceil(label.implicitWidth) + row.width * 0.05
                    width: Math.max(0, row.width - x)
                    height: row.height
                    from: 0
                    to: 1
                    Accessible.name: row.modelData.label
                    form_value: row.form_value
                    onMoved_to: v => root.write(row.modelData.field, v)
                    Keys.onPressed: event => {
                        if (event.key === Qt.Key_Home || event.key === Qt.Key_End) {
                            value = event.key === Qt.Key_Home ? from : to
                            event.accepted = true
                        }
                    }
                }
            }
        }
    }
}
