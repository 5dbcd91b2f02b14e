import QtQuick
import QtQuick.Controls.Basic as Controls
import "WidgetMath.js" as WidgetMath

// Single-choice selector: shows the current choice and opens its option list below the box, or
// above it when the list would run past the window's bottom and there is more room above. A list
// longer than that room is cut to it and scrolls (wheel, drag, scroll bar, arrow keys); only the
// rows in view are built.
Item {
    id: root

    property var model: ["Option 1", "Option 2", "Option 3"]
    property int current_index: 0
    property string fallback_text: ""
    property bool update_index_on_select: true
    property color background: "#141414"
    property string tooltip: ""
    // A tooltip holding text from outside (an address, a sender's note) is shown as typed, its line
    // breaks kept; the program's own tooltips are markdown.
    property bool tooltip_plain_text: false
    property real popup_min_width: 120
    property real popup_x_offset: 0
    property real popup_y_offset: 0

    signal selected(int index)

    Accessible.role: Accessible.ComboBox
    Accessible.name: shown_text
    Accessible.onPressAction: open_list()

    // The scale and height of the window the dropdown is in.
    readonly property real ui_scale: WidgetMath.window_scale(Window.window)

    readonly property int row_count: model ? model.length : 0
    readonly property string shown_text: current_index >= 0 && current_index < row_count
                                         ? String(model[current_index]) : fallback_text
    property var list_popup: null
    // While the list is open the hover tooltip is away: it would cover the rows under the pointer.
    property bool list_open: false
    property bool opens_upward: false
    property real list_height: 0

    implicitWidth: Math.ceil(value_metrics.advanceWidth) + 10 * root.ui_scale + 15
    implicitHeight: Math.max(Math.ceil(value_text.implicitHeight), 30 * root.ui_scale)

    TextMetrics { id: value_metrics; text: root.shown_text; font: value_text.font }

    // Below the box while the whole list fits there, else on the side with more room; never taller
    // than that room, so every row can be scrolled into the window.
    function place_list(box_y, window_height) {
        const place = WidgetMath.dropdown_list_place(box_y, root.height, row_count, window_height)
        opens_upward = place.upward
        list_height = place.height
    }

    function open_list() {
        const at = root.mapToItem(null, 0, 0)
        place_list(at.y + popup_y_offset, WidgetMath.window_height(Window.window))
        WidgetMath.reopen(root, "list_popup", list_component)
    }

    function choose(index) {
        if (update_index_on_select) {
            chosen_index = index
            choosing = true
        }
        selected(index)
        choosing = false
        WidgetMath.close_remembered(root, "list_popup")
    }

    // The choice is written through a Binding while selected runs: an owner's binding of
    // current_index is held, not lost, and comes back afterwards; a plain value keeps the choice.
    property bool choosing: false
    property int chosen_index: 0
    Binding {
        target: root
        property: "current_index"
        value: root.chosen_index
        when: root.choosing
        restoreMode: Binding.RestoreBinding
    }

    MouseArea {
        id: area
        anchors.fill: parent
        onClicked: root.open_list()
    }

    Rectangle {
        objectName: "face"
        anchors.fill: parent
        color: root.background
        clip: true

        Text {
            id: value_text
            objectName: "value_text"
            x: 5
            width: Math.max(0, root.width - 15 - 10 * root.ui_scale)
            height: root.height
            text: root.shown_text
            Accessible.role: Accessible.StaticText
            Accessible.name: root.shown_text
            textFormat: Text.PlainText
            color: Theme.text_color
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }

        Canvas {
            objectName: "indicator"
            x: root.width - 5 - 10 * root.ui_scale
            y: (root.height - 17 * root.ui_scale) / 2
            width: 10 * root.ui_scale
            height: 17 * root.ui_scale
            onWidthChanged: requestPaint()
            onHeightChanged: requestPaint()
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                ctx.scale(width / 10, height / 17)
                ctx.strokeStyle = "#ffffff"
                ctx.lineWidth = 2
                ctx.beginPath()
                ctx.moveTo(0, 5); ctx.lineTo(5, 0); ctx.lineTo(10, 5); ctx.closePath()
                ctx.moveTo(0, 12); ctx.lineTo(5, 17); ctx.lineTo(10, 12); ctx.closePath()
                ctx.stroke()
            }
        }
    }

    Loader {
        objectName: "tooltip_part"
        anchors.fill: parent
        active: root.tooltip !== "" && !root.list_open
        sourceComponent: HoverTooltip { text: root.tooltip; plain_text: root.tooltip_plain_text }
    }

    Component {
        id: list_component
        Controls.Popup {
            id: list
            objectName: "dropdown_popup"
            x: root.popup_x_offset
            y: root.popup_y_offset + (root.opens_upward ? -root.list_height : root.height)
            width: Math.max(root.width, root.popup_min_width)
            height: root.list_height
            padding: 0
            focus: true
            closePolicy: Controls.Popup.CloseOnPressOutside | Controls.Popup.CloseOnEscape
            onOpened: root.list_open = true
            onClosed: {
                root.list_open = false
                destroy()
            }
            background: Rectangle { color: "#000000" }

            // The row the keys move and Return picks: the chosen one at first, then the one under
            // the pointer or the last one a key reached.
            property int key_index: root.current_index >= 0 && root.current_index < root.row_count
                                    ? root.current_index : -1

            function step(by) {
                key_index = Math.max(0, Math.min(root.row_count - 1, key_index < 0 ? 0 : key_index + by))
                rows.positionViewAtIndex(key_index, ListView.Contain)
            }

            ListView {
                id: rows
                objectName: "dropdown_rows"
                width: list.width
                height: root.list_height
                clip: true
                focus: true
                model: root.model
                cacheBuffer: 0
                boundsBehavior: Flickable.StopAtBounds
                keyNavigationEnabled: false
                currentIndex: -1
                Accessible.role: Accessible.List
                Component.onCompleted: {
                    if (list.key_index >= 0)
                        positionViewAtIndex(list.key_index, ListView.Center)
                }
                Keys.onUpPressed: list.step(-1)
                Keys.onDownPressed: list.step(1)
                Keys.onReturnPressed: if (list.key_index >= 0) root.choose(list.key_index)
                Keys.onEnterPressed: if (list.key_index >= 0) root.choose(list.key_index)
                Keys.onSpacePressed: if (list.key_index >= 0) root.choose(list.key_index)

                delegate: DropdownOptionRow {
                    required property var modelData
                    required property int index
                    objectName: "dropdown_row"
                    width: list.width
                    text: String(modelData)
                    checked: index === root.current_index
                    highlighted: index === list.key_index
                    onHoveredChanged: if (hovered) list.key_index = index
                    onClicked: root.choose(index)
                }
            }

            ScrollBar {
                id: bar
                objectName: "dropdown_scroll_bar"
                x: rows.width - width
                width: 14
                height: rows.height
                view: rows
                line: 30
            }
        }
    }
}
