import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Shapes
import Nembra.Ui
import "NodeSearchMath.js" as NodeSearchMath

// The Graph tab: the script's node cards and wires over a grid, with the toolbar row above and
// the status line below. Pan and zoom are one transform on the node layer; the node editor's
// handlers (the bridge) own the rows, the selection and every edit.
Rectangle {
    id: view

    property var bridge: null
    property bool editable: true
    property string status_text: ""
    property bool status_is_error: false
    property bool can_undo: false
    property bool can_redo: false
    property string grid_commands: ""
    property real pan_x: 0
    property real pan_y: 0
    property real zoom: 1
    // The zoom in quarter steps, for pictures drawn at the size they show: it changes far less often.
    readonly property real picture_zoom: Math.max(0.25, Math.ceil(zoom * 4 - 1e-9) / 4)
    readonly property real wire_bend: 50
    readonly property real grid_step: 24
    readonly property Item canvas: canvas_frame
    readonly property real canvas_width: canvas_frame.width
    readonly property real canvas_height: canvas_frame.height
    // The height that shows the toolbar row and the status line whole at the current width.
    readonly property real minimum_height: toolbar_row.needed_height + status_line.needed_height

    // Cards build their bodies and pins inside this rectangle (graph units): what the canvas shows
    // and a quarter of a view more on each side, in steps of 256, so a pan builds cards only now
    // and then, a little ahead of the edge.
    readonly property real build_step: 256
    readonly property real build_margin_x: 0.25 * canvas_width / zoom
    readonly property real build_margin_y: 0.25 * canvas_height / zoom
    readonly property real build_x0: Math.floor((-pan_x / zoom - build_margin_x) / build_step) * build_step
    readonly property real build_y0: Math.floor((-pan_y / zoom - build_margin_y) / build_step) * build_step
    readonly property real build_x1: Math.ceil(((canvas_width - pan_x) / zoom + build_margin_x) / build_step) * build_step
    readonly property real build_y1: Math.ceil(((canvas_height - pan_y) / zoom + build_margin_y) / build_step) * build_step

    // Bumped once per event-loop pass after geometry reports, so every wire asks again once.
    property int view_revision: 0
    property bool anchor_settle_pending: false
    // While a drag runs only the wires of the cards it carries ask again, once a pass.
    property int drag_revision: 0
    property bool drag_settle_pending: false
    property var moving_nodes: ({})

    // Node drag, graph units.
    property bool drag_active: false
    property int drag_node: 0
    property real drag_dx: 0
    property real drag_dy: 0

    // Wire drag, canvas units.
    property bool wire_dragging: false
    property int wire_source: 0
    property real wire_start_x: 0
    property real wire_start_y: 0
    property string drag_wire_commands: ""

    // Marquee, canvas units.
    property bool marquee_active: false
    property real marquee_x0: 0
    property real marquee_y0: 0
    property real marquee_x1: 0
    property real marquee_y1: 0
    property bool marquee_additive: false

    // The wire under the pointer, drawn brighter; -1 for none.
    property int highlighted_wire: -1

    // Node search: the handlers fill the rows and the highlight; a picked entry goes where the
    // popup was opened, graph units.
    property var search_results: null
    property int search_highlight: -1
    property real new_node_x: 0
    property real new_node_y: 0
    readonly property var search_popup: search_slot.popup

    readonly property string edit_hint: "Right-click or Tab to add a node; drag from a pin to connect (white = flow, amber = value). Click a node or link and press Delete to remove it."
    readonly property string view_only_hint: "View only: the script has a syntax error. Fix it in Code view to edit it here."

    color: "#161616"
    objectName: "node_graph_view"

    function settle_anchors() {
        if (drag_active)
            drag_settle_pending = true
        else
            anchor_settle_pending = true
    }
    function report_node(id, x, y, w, h) {
        if (bridge)
            bridge.node_rect(id, x, y, w, h)
        settle_anchors()
    }
    function forget_node(id) {
        if (bridge)
            bridge.node_removed(id)
    }
    function report_pin(pin, node, side, x, y, hittable) {
        if (bridge)
            bridge.pin_geometry(pin, node, side, x, y, hittable !== false)
        settle_anchors()
    }
    function forget_pin(pin) {
        if (wire_dragging && wire_source === pin)
            cancel_wire()
        if (bridge)
            bridge.pin_removed(pin)
    }
    function focus_graph() {
        graph_focus.forceActiveFocus()
        // A scope hands the keyboard back to the field typed in last (through every scope between,
        // the body loaders among them): take it from each until the graph itself holds it.
        const window = graph_focus.Window.window
        for (let held = window ? window.activeFocusItem : null; held && held !== graph_focus && graph_focus.activeFocus;) {
            held.focus = false
            if (window.activeFocusItem === held)
                break
            held = window.activeFocusItem
        }
        if (bridge)
            bridge.focus_graph()
    }
    function to_graph(p) {
        return Qt.point((p.x - pan_x) / zoom, (p.y - pan_y) / zoom)
    }
    function click_node(id, additive) {
        if (bridge)
            bridge.node_clicked(id, additive)
    }

    function begin_node_drag(id) {
        drag_node = id
        drag_dx = 0
        drag_dy = 0
        const moving = {}
        moving[id] = true
        for (let i = 0; i < card_repeater.count; ++i) {
            const c = card_repeater.itemAt(i)
            if (c && c.selected)
                moving[c.node_id] = true
        }
        moving_nodes = moving
        drag_active = true
        if (bridge)
            bridge.drag_started(id)
    }
    function move_node_drag(dx, dy) {
        drag_dx = dx
        drag_dy = dy
    }
    function finish_node_drag() {
        const id = drag_node, dx = drag_dx, dy = drag_dy
        drag_active = false
        drag_dx = 0
        drag_dy = 0
        if (bridge)
            bridge.drag_finished(id, dx, dy)
    }
    function cancel_node_drag() {
        drag_active = false
        drag_dx = 0
        drag_dy = 0
        if (bridge)
            bridge.drag_cancelled()
    }

    function begin_wire(pin, card, ax, ay) {
        const p = card.mapToItem(canvas_frame, ax, ay)
        wire_source = pin
        wire_start_x = p.x
        wire_start_y = p.y
        wire_dragging = true
        drag_wire_to(p)
    }
    function drag_wire_to(p) {
        if (!wire_dragging || !bridge)
            return
        drag_wire_commands = bridge.wire_path(wire_start_x, wire_start_y, p.x, p.y, zoom, wire_bend)
    }
    function drop_wire(p) {
        if (!wire_dragging)
            return
        const source = wire_source
        cancel_wire()
        if (!bridge)
            return
        const g = to_graph(p)
        // Ten screen pixels, whatever the zoom.
        const target = bridge.pin_near(g.x, g.y, 10 / zoom)
        if (target > 0 && target !== source)
            bridge.connect_pins(source, target)
    }
    function cancel_wire() {
        wire_dragging = false
        wire_source = 0
        drag_wire_commands = ""
    }

    // Opens "Search nodes…" at a canvas point, replacing one that is open.
    function open_node_search(cx, cy) {
        const at = canvas_frame.mapToItem(view, cx, cy)
        const p = to_graph(Qt.point(cx, cy))
        new_node_x = p.x
        new_node_y = p.y
        search_text_changed("")
        search_slot.close()
        const origin = view.mapFromItem(null, 0, 0)
        const window = view.Window.window
        const place = NodeSearchMath.popup_place(at.x, at.y, view.width, view.height, origin.x, origin.y,
                                                 window ? window.width : view.width,
                                                 window ? window.height : view.height)
        // A popup that appears under the resting pointer does not move the highlight there.
        const resting = pointer.hovered ? pointer.point.scenePosition : Qt.point(-1e9, -1e9)
        search_slot.open(search_component, { graph_view: view, x: place.x, y: place.y, height: place.height,
                                             last_pointer: resting })
    }
    // Adds the highlighted entry, if it is one, then closes the popup in every case.
    function accept_node_search() {
        if (search_highlight >= 0 && search_results && bridge) {
            const row = search_results.get(search_highlight)
            if (row && row.catalogue_index >= 0)
                bridge.add_node(row.catalogue_index, new_node_x, new_node_y)
        }
        search_slot.close()
    }
    function search_text_changed(text) {
        if (bridge)
            bridge.search_changed(text)
    }
    function search_move_highlight(step) {
        if (bridge)
            bridge.search_step(step)
    }
    // Tab: at the pointer while it is over the canvas, else a third of the way down its middle.
    function open_node_search_from_keys() {
        if (pointer.hovered)
            open_node_search(pointer.point.position.x, pointer.point.position.y)
        else
            open_node_search(canvas_width * 0.5, canvas_height / 3)
    }
    function update_wire_hover(cx, cy) {
        if (!bridge) {
            highlighted_wire = -1
            return
        }
        // Cards hide the wires under them.
        const g = to_graph(Qt.point(cx, cy))
        const top = node_layer.childAt(g.x, g.y)
        highlighted_wire = top && top.objectName.startsWith("node_card_") ? -1 : bridge.wire_at(g.x, g.y)
    }

    // The graph point under (px, py) stays there; at a limit nothing moves.
    function zoom_about(factor, px, py) {
        const z = Math.min(3.0, Math.max(0.1, zoom * factor))
        if (z === zoom)
            return
        const gx = (px - pan_x) / zoom, gy = (py - pan_y) / zoom
        set_view(z, px - gx * z, py - gy * z)
    }
    // A two-finger pinch (touch screen or touchpad): the zoom at its start times its scale, about
    // the graph point that was under its centre then.
    property real pinch_start_zoom: 1
    property real pinch_anchor_x: 0
    property real pinch_anchor_y: 0
    function pinch_started(cx, cy) {
        pinch_start_zoom = zoom
        pinch_anchor_x = (cx - pan_x) / zoom
        pinch_anchor_y = (cy - pan_y) / zoom
    }
    function pinch_updated(cx, cy, scale) {
        const z = Math.min(3.0, Math.max(0.1, pinch_start_zoom * scale))
        set_view(z, cx - pinch_anchor_x * z, cy - pinch_anchor_y * z)
    }
    // A card that grows while one of its fields is typed in (a card is as wide as its values ask)
    // keeps its right edge, and so the text being typed, inside the canvas: the view moves left by
    // what it would run past, to 8 px in from the edge.
    function keep_card_in_view(card_x, card_width) {
        const past = pan_x + (card_x + card_width) * zoom - (canvas_width - 8)
        if (past > 0)
            set_view(zoom, pan_x - past, pan_y)
    }
    function set_view(z, x, y) {
        zoom = z
        pan_x = x
        pan_y = y
    }
    onZoomChanged: view_moved()
    onPan_xChanged: view_moved()
    onPan_yChanged: view_moved()
    // After the resize has settled: the handlers read the canvas size through the window's
    // bindings, which a resize updates after these.
    onCanvas_widthChanged: resize_settle.restart()
    onCanvas_heightChanged: resize_settle.restart()
    Timer {
        id: resize_settle
        interval: 0
        onTriggered: view.view_moved()
    }
    function view_moved() {
        if (!bridge)
            return
        bridge.set_view(zoom, pan_x, pan_y)
        bridge.view_changed()
    }
    onBridgeChanged: {
        if (bridge) {
            bridge.view_style(grid_step, wire_bend)
            view_moved()
        }
    }
    onEditableChanged: if (!editable) { cancel_wire(); if (drag_active) cancel_node_drag() }

    Timer {
        interval: 0
        running: view.anchor_settle_pending || view.drag_settle_pending
        onTriggered: {
            if (view.anchor_settle_pending)
                view.view_revision++
            else
                view.drag_revision++
            view.anchor_settle_pending = false
            view.drag_settle_pending = false
        }
    }

    // Toolbar row: hint, Undo, Redo, Delete selected (while editable), Fit. The hint wraps and the
    // row grows with it; where a few words no longer fit beside the buttons it takes its own lines
    // above them, and buttons narrower than the row would be shrink to their texts. The row never
    // draws beyond the view, so a view given no height shows nothing over its neighbours.
    // Dark faces like the graph's: a button that can't act now keeps a readable grey text on a
    // darker face, not the toolkit's grey on light grey.
    component ToolbarButton: Basic.Button {
        id: toolbar_button
        readonly property real preferred_width: Math.max(32, implicitWidth)
        readonly property real least_width: Math.max(32, Math.ceil(implicitContentWidth) + leftPadding + rightPadding)
        width: toolbar_row.compact_buttons ? least_width : preferred_width
        contentItem: Text {
            objectName: "toolbar_button_text"
            text: toolbar_button.text
            textFormat: Text.PlainText
            font: toolbar_button.font
            color: toolbar_button.enabled ? "#e6e6e6" : "#9a9a9a"
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        background: Rectangle {
            objectName: "toolbar_button_face"
            // The toolkit's own face size, so the row keeps its arrangement.
            implicitWidth: 100
            implicitHeight: 40
            radius: 3
            color: !toolbar_button.enabled ? "#222222" : toolbar_button.down ? "#5a5a5a"
                                                       : toolbar_button.hovered ? "#484848" : "#3a3a3a"
            border.width: 1
            border.color: toolbar_button.enabled ? "#5a5a5a" : "#383838"
        }
    }
    Item {
        id: toolbar_row
        objectName: "toolbar_row"
        readonly property real inner_width: Math.max(0, width - 12)
        readonly property real hint_least_width: 160
        readonly property bool compact_buttons: buttons.preferred_width > inner_width
        readonly property bool hint_above: inner_width - buttons.width - 8 < hint_least_width
        readonly property real hint_height: Math.ceil(hint.implicitHeight)
        readonly property real needed_height: hint_above ? hint_height + 8 + buttons.height + 12
                                                         : Math.max(hint_height, buttons.height) + 12
        width: parent.width
        height: Math.min(needed_height, view.height)
        visible: height > 0
        clip: true
        Row {
            id: buttons
            objectName: "toolbar_buttons"
            // The editing buttons count while they exist, "Fit" always.
            readonly property real preferred_width: (view.editable ? undo_button.preferred_width + redo_button.preferred_width
                                                                     + delete_button.preferred_width + 3 * spacing : 0)
                                                    + fit_button.preferred_width
            x: Math.max(6, toolbar_row.width - 6 - width)
            y: toolbar_row.hint_above ? 6 + toolbar_row.hint_height + 8
                                      : Math.round((toolbar_row.needed_height - height) / 2)
            spacing: 8
            ToolbarButton {
                id: undo_button
                visible: view.editable
                text: "Undo"
                enabled: view.can_undo
                onClicked: if (view.bridge) view.bridge.undo()
            }
            ToolbarButton {
                id: redo_button
                visible: view.editable
                text: "Redo"
                enabled: view.can_redo
                onClicked: if (view.bridge) view.bridge.redo()
            }
            ToolbarButton {
                id: delete_button
                visible: view.editable
                text: "Delete selected"
                onClicked: if (view.bridge) view.bridge.delete_selection()
            }
            ToolbarButton {
                id: fit_button
                text: "Fit"
                onClicked: if (view.bridge) view.bridge.fit()
            }
        }
        Text {
            id: hint
            objectName: "hint_text"
            x: 6
            y: toolbar_row.hint_above ? 6 : Math.round((toolbar_row.needed_height - height) / 2)
            width: toolbar_row.hint_above ? toolbar_row.inner_width
                                          : Math.max(0, toolbar_row.inner_width - buttons.width - 8)
            text: view.editable ? view.edit_hint : view.view_only_hint
            color: view.editable ? "#8a8a8a" : "#ff9f43"
            font.pixelSize: 11
            wrapMode: Text.WordWrap
            verticalAlignment: Text.AlignVCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    Item {
        id: canvas_frame
        y: toolbar_row.height
        width: parent.width
        height: Math.max(0, parent.height - toolbar_row.height - status_line.height)
        // A clip of no height would let the grid through.
        visible: height > 0
        clip: true

        FocusScope {
            id: graph_focus
            objectName: "graph_focus"
            anchors.fill: parent
            activeFocusOnTab: false
            Accessible.role: Accessible.List
            Accessible.name: "Node Editor"

            Keys.onPressed: (event) => {
                const ctrl = (event.modifiers & Qt.ControlModifier) !== 0
                const shift = (event.modifiers & Qt.ShiftModifier) !== 0
                // Escape in a card's field leaves it, so Tab and Delete work on the graph again.
                if (event.key === Qt.Key_Escape && graph_focus.Window.activeFocusItem !== graph_focus) {
                    view.focus_graph()
                    event.accepted = true
                    return
                }
                if (!view.editable || !view.bridge)
                    return
                if ((event.key === Qt.Key_Delete || event.key === Qt.Key_Backspace) && !ctrl) {
                    view.bridge.delete_selection()
                    event.accepted = true
                } else if (ctrl && event.key === Qt.Key_Z) {
                    if (shift) view.bridge.redo(); else view.bridge.undo()
                    event.accepted = true
                } else if (ctrl && event.key === Qt.Key_Y) {
                    view.bridge.redo()
                    event.accepted = true
                } else if (event.key === Qt.Key_Tab && graph_focus.Window.activeFocusItem === graph_focus) {
                    // Not from a card's field, where Tab moves on.
                    view.open_node_search_from_keys()
                    event.accepted = true
                }
            }

            HoverHandler {
                id: pointer
            }

            Rectangle {
                anchors.fill: parent
                color: "#1a1a1a"
            }
            Shape {
                anchors.fill: parent
                ShapePath {
                    strokeColor: "#404040"
                    strokeWidth: 1
                    fillColor: "transparent"
                    PathSvg { path: view.grid_commands }
                }
            }

            // Empty canvas: left press marquee or wire click, right press node search, middle pan,
            // wheel pan and zoom; the pointer over it lights the wire below.
            MouseArea {
                id: canvas_touch
                objectName: "canvas_touch"
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton | Qt.MiddleButton | Qt.RightButton
                hoverEnabled: true
                property point last
                onPressed: (mouse) => {
                    view.focus_graph()
                    last = Qt.point(mouse.x, mouse.y)
                    view.highlighted_wire = -1
                    if (mouse.button === Qt.RightButton && view.editable)
                        view.open_node_search(mouse.x, mouse.y)
                    if (mouse.button === Qt.LeftButton) {
                        view.marquee_x0 = view.marquee_x1 = mouse.x
                        view.marquee_y0 = view.marquee_y1 = mouse.y
                        view.marquee_additive = (mouse.modifiers & Qt.ShiftModifier) !== 0
                        view.marquee_active = true
                    }
                }
                onPositionChanged: (mouse) => {
                    if (pressedButtons & Qt.MiddleButton) {
                        view.set_view(view.zoom, view.pan_x + mouse.x - last.x, view.pan_y + mouse.y - last.y)
                        last = Qt.point(mouse.x, mouse.y)
                    } else if (view.marquee_active) {
                        view.marquee_x1 = mouse.x
                        view.marquee_y1 = mouse.y
                    } else if (!pressed) {
                        view.update_wire_hover(mouse.x, mouse.y)
                    }
                }
                onExited: view.highlighted_wire = -1
                onReleased: (mouse) => {
                    if (mouse.button !== Qt.LeftButton || !view.marquee_active)
                        return
                    view.marquee_active = false
                    if (!view.bridge)
                        return
                    const a = view.to_graph(Qt.point(Math.min(view.marquee_x0, view.marquee_x1),
                                                     Math.min(view.marquee_y0, view.marquee_y1)))
                    const w = Math.abs(view.marquee_x1 - view.marquee_x0) / view.zoom
                    const h = Math.abs(view.marquee_y1 - view.marquee_y0) / view.zoom
                    if (w === 0 && h === 0) {
                        const wire = view.bridge.wire_at(a.x, a.y)
                        if (wire >= 0) {
                            view.bridge.wire_clicked(wire, view.marquee_additive)
                            return
                        }
                    }
                    view.bridge.band_selected(a.x, a.y, w, h, view.marquee_additive)
                }
                onCanceled: view.marquee_active = false
                // Ctrl (or Meta) zooms in proportion to the step, so a touchpad's small steps zoom
                // smoothly and a notch of 120 by a quarter; a sideways step pans whatever is held.
                onWheel: (wheel) => {
                    const d = wheel.pixelDelta.x !== 0 || wheel.pixelDelta.y !== 0 ? wheel.pixelDelta : wheel.angleDelta
                    if ((wheel.modifiers & (Qt.ControlModifier | Qt.MetaModifier)) && Math.abs(d.x) < 1)
                        view.zoom_about(1 + 0.002 * d.y, wheel.x, wheel.y)
                    else
                        view.set_view(view.zoom, view.pan_x + d.x, view.pan_y + d.y)
                    view.update_wire_hover(wheel.x, wheel.y)
                }

                PinchHandler {
                    id: pinch_zoom
                    objectName: "pinch_zoom"
                    target: null
                    onActiveChanged: if (active) view.pinch_started(centroid.position.x, centroid.position.y)
                    // Every step, a move of both fingers along without spreading them too.
                    onUpdated: if (active) view.pinch_updated(centroid.position.x, centroid.position.y, activeScale)
                }
            }

            Item {
                id: node_layer
                x: view.pan_x
                y: view.pan_y
                width: 100000
                height: 100000
                scale: view.zoom
                transformOrigin: Item.TopLeft

                Repeater {
                    model: view.bridge ? view.bridge.wire_model : null
                    // The stroke exists while the wire's bounds reach into the build area;
                    // a wire wholly outside draws nothing a person could see.
                    delegate: Item {
                        id: wire
                        required property int wire_id
                        required property int from_pin
                        required property int to_pin
                        required property color wire_color
                        required property real wire_width
                        required property int marker
                        required property bool selected
                        readonly property bool hovered: view.highlighted_wire === wire_id
                        readonly property color base_colour: marker === 3 ? "#e05050" : wire_color
                        readonly property real base_width: wire_width > 0 ? wire_width : 2
                        readonly property color drawn_colour: selected ? "#f5a623"
                                                              : hovered ? Qt.lighter(base_colour, 1.25) : base_colour
                        readonly property real drawn_width: base_width * (selected ? 1.5 : hovered ? 1.25 : 1)
                        objectName: "wire_" + wire_id
                        // A pin's id is its node's times 64 plus its slot.
                        readonly property bool follows_drag: view.drag_active
                                                             && (view.moving_nodes[Math.floor(from_pin / 64)] === true
                                                                 || view.moving_nodes[Math.floor(to_pin / 64)] === true)
                        readonly property var shape: view.bridge && view.view_revision >= 0
                                                     && (!follows_drag || view.drag_revision >= 0)
                                                     ? view.bridge.wire_shape(from_pin, to_pin) : null
                        readonly property bool near_view: shape !== null && x <= view.build_x1 && x + width >= view.build_x0
                                                          && y <= view.build_y1 && y + height >= view.build_y0
                        x: shape ? shape.x : 0
                        y: shape ? shape.y : 0
                        width: shape ? shape.width : 0
                        height: shape ? shape.height : 0
                        Loader {
                            objectName: "wire_stroke"
                            anchors.fill: parent
                            active: wire.near_view
                            sourceComponent: Shape {
                                // Paths are triangulated off the UI thread, so the wires a drag moves don't stall it.
                                asynchronous: true
                                ShapePath {
                                    strokeColor: wire.drawn_colour
                                    strokeWidth: wire.drawn_width
                                    fillColor: "transparent"
                                    PathSvg { path: wire.shape ? wire.shape.path : "" }
                                }
                            }
                        }
                    }
                }
                Repeater {
                    id: card_repeater
                    model: view.bridge ? view.bridge.node_model : null
                    delegate: NodeCard { graph_view: view }
                }
            }

            Rectangle {
                visible: view.marquee_active
                x: Math.min(view.marquee_x0, view.marquee_x1)
                y: Math.min(view.marquee_y0, view.marquee_y1)
                width: Math.abs(view.marquee_x1 - view.marquee_x0)
                height: Math.abs(view.marquee_y1 - view.marquee_y0)
                color: "#204488ff"
                border.width: 1
                border.color: "#4488ff"
            }
            Shape {
                visible: view.wire_dragging
                anchors.fill: parent
                ShapePath {
                    strokeColor: "#80ffffff"
                    strokeWidth: 2 * view.zoom
                    fillColor: "transparent"
                    PathSvg { path: view.drag_wire_commands }
                }
            }
        }
    }

    PopupSlot {
        id: search_slot
        objectName: "search_slot"
        z: 1
    }
    Component {
        id: search_component
        NodeSearchPopup {}
    }

    // The status line takes what the toolbar leaves of the view, down to nothing.
    Item {
        id: status_line
        readonly property real needed_height: status_text_item.text === "" ? 0 : Math.ceil(status_text_item.contentHeight) + 8
        x: 8
        y: parent.height - height
        width: parent.width - 8
        height: Math.min(needed_height, Math.max(0, view.height - toolbar_row.height))
        visible: height > 0
        clip: true
        // Opaque, so no pin of a card just below the canvas shows through under the status text.
        Rectangle {
            x: -8
            width: view.width
            height: parent.height
            color: view.color
        }
        Text {
            id: status_text_item
            objectName: "status_line"
            width: parent.width
            y: 4
            text: view.status_text
            color: view.status_is_error ? "#ff6b6b" : "#8a8a8a"
            font.pixelSize: 11
            wrapMode: Text.WordWrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
