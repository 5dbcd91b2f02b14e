import QtQuick
import QtQuick.Controls.Basic as Basic
import Nembra.Ui
import "NodeSearchMath.js" as NodeSearchMath

// "Search nodes…": a search field, the matching nodes under their group headings and the help of
// the highlighted one. It holds no search of its own: every edit and arrow key goes to the graph
// view's handlers, which refill the view's search_results and search_highlight. Return or a click
// adds the highlighted entry where the popup was opened; Escape or a press outside closes it. It
// goes when it closes.
Basic.Popup {
    id: root

    property var graph_view: null
    readonly property int highlight: graph_view ? graph_view.search_highlight : -1
    readonly property var results: graph_view ? graph_view.search_results : null
    // Bumped on every change of the rows, so the description follows a refill that keeps the index.
    property int results_revision: 0
    readonly property string description: results_revision >= 0 && results && highlight >= 0
                                          ? ((results.get(highlight) || {}).description || "") : ""
    property point last_pointer: Qt.point(-1e9, -1e9)
    readonly property alias query: field.text
    readonly property real description_height: NodeSearchMath.description_height(description_text.implicitHeight)
    readonly property real list_height: NodeSearchMath.list_height(height, description_height)

    width: NodeSearchMath.POPUP_WIDTH
    height: NodeSearchMath.POPUP_HEIGHT
    padding: 0
    margins: -1
    modal: false
    dim: false
    focus: true
    closePolicy: Basic.Popup.CloseOnPressOutside
    objectName: "node_search_popup"
    onOpened: {
        list.contentY = NodeSearchMath.keep_visible(highlight, list.height, 0)
        field.forceActiveFocus()
    }
    // The graph takes the keyboard back; a press outside then goes on to what it hit.
    onClosed: {
        if (graph_view && graph_view.visible)
            graph_view.focus_graph()
        destroy()
    }

    function step(delta) {
        if (graph_view)
            graph_view.search_move_highlight(delta)
    }
    function accept() {
        if (graph_view)
            graph_view.accept_node_search()
        else
            close()
    }
    // A row under a pointer that did not move (the popup opened or the list scrolled under it)
    // keeps the highlight.
    function hover_row(index, at) {
        if (!graph_view || (Math.abs(at.x - last_pointer.x) < 0.5 && Math.abs(at.y - last_pointer.y) < 0.5))
            return
        last_pointer = at
        graph_view.search_highlight = index
    }
    function pick_row(index) {
        if (!graph_view)
            return
        graph_view.search_highlight = index
        accept()
    }

    // Only while open: the owner and the sizes arrive during construction.
    onHighlightChanged: {
        if (!visible)
            return
        list.contentY = NodeSearchMath.keep_visible(highlight, list.height, list.contentY)
        description_area.contentY = 0
    }
    Connections {
        target: root.results
        ignoreUnknownSignals: true
        function onDataChanged() { root.results_revision++ }
        function onRowsInserted() { root.results_revision++ }
        function onRowsRemoved() { root.results_revision++ }
        function onModelReset() { root.results_revision++ }
    }

    background: Item {
        SoftShadow {
            spread: 12
            strength: 0.5
            corner_radius: 6
        }
        Rectangle {
            anchors.fill: parent
            color: "#1f1f1f"
            border.width: 1
            border.color: "#4a4a4a"
            radius: 6
        }
    }

    // Its parts go into the popup's own content item.
    Item {
        anchors.fill: parent
        Accessible.role: Accessible.Dialog
        Accessible.name: "Search nodes"

        Rectangle {
            objectName: "search_box"
            x: 6
            y: 6
            width: 268
            height: 28
            color: "#121212"
            border.width: 1
            border.color: "#f5a623"
            radius: 4

            Text {
                objectName: "search_placeholder"
                visible: field.text === ""
                x: 8
                anchors.verticalCenter: parent.verticalCenter
                text: "Search nodes\u2026"
                textFormat: Text.PlainText
                color: "#666666"
                font.pixelSize: 12
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: !visible
            }
            TextInput {
                id: field
                objectName: "search_field"
                x: 8
                width: 252
                height: 28
                clip: true
                color: "#eeeeee"
                font.pixelSize: 12
                verticalAlignment: TextInput.AlignVCenter
                cursorDelegate: Rectangle {
                    width: 1
                    color: "#eeeeee"
                    visible: field.cursorVisible
                }
                selectByMouse: true
                selectionColor: "#0a64ff"
                selectedTextColor: "#ffffff"
                Accessible.role: Accessible.EditableText
                Accessible.name: "Search nodes"
                // Seen before the field, so these four never type or count as the field's accept.
                Keys.priority: Keys.BeforeItem
                Keys.onPressed: (event) => {
                    switch (event.key) {
                    case Qt.Key_Down: root.step(1); break
                    case Qt.Key_Up: root.step(-1); break
                    case Qt.Key_Return:
                    case Qt.Key_Enter: root.accept(); break
                    case Qt.Key_Escape: root.close(); break
                    default: return
                    }
                    event.accepted = true
                }
                onTextEdited: if (root.graph_view) root.graph_view.search_text_changed(text)
            }
        }

        // Rows are made for the part in view only: a keystroke that brings back the whole
        // palette builds a screenful, not every row.
        ListView {
            id: list
            objectName: "search_list"
            x: 6
            y: 40
            width: 268
            height: root.list_height
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: root.results
            delegate: NodeSearchRow { popup: root }
        }
        ScrollBar {
            objectName: "search_scroll_bar"
            x: list.x
            y: list.y
            width: list.width
            height: list.height
            view: list
            line: NodeSearchMath.ROW_HEIGHT
        }

        Item {
            id: description_box
            objectName: "description_box"
            x: 6
            y: list.y + list.height + 6
            width: 268
            height: root.description_height

            Flickable {
                id: description_area
                x: 4
                width: 260
                height: parent.height
                clip: true
                contentWidth: 260
                contentHeight: Math.max(height, description_text.implicitHeight)
                boundsBehavior: Flickable.StopAtBounds

                Text {
                    id: description_text
                    objectName: "description_text"
                    width: 260
                    y: (description_area.contentHeight - implicitHeight) / 2
                    text: root.description
                    textFormat: Text.PlainText
                    color: "#8a8a8a"
                    font.pixelSize: 11
                    wrapMode: Text.WordWrap
                    verticalAlignment: Text.AlignTop
                    renderType: Text.QtRendering
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            ScrollBar {
                id: description_bar
                objectName: "description_scroll_bar"
                anchors.fill: parent
                view: description_area
                line: description_text.lineCount > 0 ? description_text.contentHeight / description_text.lineCount : 14
            }
        }
    }
}
