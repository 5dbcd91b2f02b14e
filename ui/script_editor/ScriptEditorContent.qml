import QtQuick
import Nembra.Ui
import "ScriptEditorMath.js" as ScriptEditorMath

// The script editor's content: Code and Graph tabs, Run (cue scripts), Load and Save over the
// code view, the run status lines and the console. The program fills the script's properties and
// handles the signals; every edit asks for a compile check, then for new colours.
Item {
    id: root

    property int cue_id: 0
    property string script_name: ""
    property string script_label: ""
    property string stored_script: ""
    readonly property string code: code_input.text
    property string placeholder_text: ""
    property bool script_parses: true
    property string compile_error: ""
    property string last_run_error: ""
    property string console_text: ""
    property int current_view: 0
    readonly property real graph_view_width: graph_view.canvas_width
    readonly property real graph_view_height: graph_view.canvas_height
    property var graph_bridge: null
    property bool graph_editable: false
    property string graph_status_text: ""
    property bool graph_status_is_error: false
    property bool graph_can_undo: false
    property bool graph_can_redo: false
    property alias graph_zoom: graph_view.zoom
    property alias graph_pan_x: graph_view.pan_x
    property alias graph_pan_y: graph_view.pan_y
    property alias graph_grid_commands: graph_view.grid_commands
    property alias graph_search_results: graph_view.search_results
    property alias graph_search_highlight: graph_view.search_highlight

    property bool caret_blink_on: true
    readonly property bool caret_shown: code_input.activeFocus && caret_blink_on

    // The smallest window keeps the toolbar, the status lines, the console and, in the editor
    // frame, four lines of code or the graph's bars with four grid steps of cards. The status
    // lines and the graph's bars wrap, so it grows as the window narrows.
    readonly property real minimum_width: (cue_id !== -1 ? 430 : 345) + 20
    readonly property real frame_least: current_view === 1
                                        ? ScriptEditorMath.graph_frame_least(graph_view.minimum_height,
                                                                             4 * graph_view.grid_step)
                                        : ScriptEditorMath.code_frame_least(code_metrics.lineSpacing, 4)
    // The code's line height from its font: the text's own measure passes through odd values
    // while a script is put in.
    FontMetrics {
        id: code_metrics
        font.pixelSize: 16
    }
    readonly property real minimum_height: ScriptEditorMath.minimum_height(toolbar_height, status_height,
                                                                          header_height, frame_least)

    signal validate_script(string code, int cue_id, string script_name)
    signal highlight_lua(string code)
    signal run_script()
    signal load_script_file()
    signal save_script_file()
    signal clear_console()
    signal script_view_changed(int view)
    // After the Graph tab has switched the view: the graph takes the keyboard.
    signal graph_focus_requested()

    function set_script_text(text) {
        put_text(text)
        highlight_lua(text)
    }

    property bool putting_text: false
    // Only the changed range is replaced: a graph edit changes a line or two of a long script, and
    // setting the whole text laid out and coloured every line again. A cursor at or before the
    // change stays where it was (an insert at the cursor would carry it, and the view, to the end
    // of a freshly opened script).
    function put_text(text) {
        const before = code_input.text
        if (before === text)
            return
        const change = ScriptEditorMath.text_change(before, text)
        const cursor = code_input.cursorPosition
        putting_text = true
        if (change.end > change.start)
            code_input.remove(change.start, change.end)
        if (change.text.length > 0)
            code_input.insert(change.start, change.text)
        if (cursor <= change.start)
            code_input.cursorPosition = cursor
        putting_text = false
    }

    // A script is read from its first line: the window calls this when it opens, and another
    // cue's script in a shown window starts there too.
    function show_start() {
        code_input.cursorPosition = 0
        code_view.contentX = 0
        code_view.contentY = 0
    }

    onStored_scriptChanged: set_script_text(stored_script)
    onCue_idChanged: show_start()

    readonly property real inner_width: width - 20
    readonly property real inner_height: height - 20
    readonly property real toolbar_height: 35
    readonly property real status_height: status_block.visible ? status_block.implicitHeight : 0
    readonly property real header_height: Math.ceil(Math.max(console_title.implicitHeight,
                                                             clear_link.implicitHeight)) + 6
    readonly property real console_height: 0.22 * inner_height
    readonly property real frame_height: ScriptEditorMath.editor_frame_height(inner_height, toolbar_height,
                                                                              status_height, header_height,
                                                                              console_height)

    SystemPalette { id: system_palette }

    Rectangle {
        objectName: "content_background"
        anchors.fill: parent
        color: root.script_parses ? "#1e1e1e" : "#460000"
    }

    // Toolbar row: Code, Graph, gap, Run (cue scripts), stretch, when the script is stored, Load,
    // gap, Save.
    Item {
        id: toolbar
        x: 10
        y: 10
        width: root.inner_width
        height: root.toolbar_height

        AppButton {
            objectName: "code_tab"
            x: 0
            width: 70
            height: 30
            text: "Code"
            background: root.current_view === 0 ? "#4b4b4b" : "#1f1f1f"
            onClicked: {
                if (root.current_view === 0)
                    return
                root.current_view = 0
                root.script_view_changed(0)
            }
        }
        AppButton {
            objectName: "graph_tab"
            x: 75
            width: 70
            height: 30
            text: "Graph"
            background: root.current_view === 1 ? "#4b4b4b" : "#1f1f1f"
            onClicked: {
                if (root.current_view === 1)
                    return
                root.current_view = 1
                root.script_view_changed(1)
                graph_view.focus_graph()
                root.graph_focus_requested()
            }
        }
        AppButton {
            objectName: "run_button"
            visible: root.cue_id !== -1
            x: 165
            width: 80
            height: 30
            text: "Run"
            onClicked: root.run_script()
        }
        // When the editor's text becomes the script, said where the row has room for it whole; Save's
        // tooltip says it at any width.
        Text {
            id: store_note
            objectName: "store_note"
            readonly property real start: root.cue_id !== -1 ? 255 : 155
            x: start
            width: toolbar.width - 175 - start
            height: 30
            visible: implicitWidth <= width
            text: ScriptEditorMath.store_note(root.cue_id)
            textFormat: Text.PlainText
            color: "#9a9a9a"
            font.pixelSize: 12
            horizontalAlignment: Text.AlignRight
            verticalAlignment: Text.AlignVCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        AppButton {
            objectName: "load_button"
            x: toolbar.width - 165
            width: 80
            height: 30
            text: "Load"
            onClicked: root.load_script_file()
        }
        AppButton {
            objectName: "save_button"
            x: toolbar.width - 80
            width: 80
            height: 30
            text: "Save"
            onClicked: root.save_script_file()
            HoverTooltip {
                objectName: "save_tooltip"
                anchors.fill: parent
                help: true
                text: ScriptEditorMath.save_help(root.cue_id)
            }
        }
    }

    // Editor frame: the code area at 97 % of it, the graph view 1 px inside it.
    Rectangle {
        id: frame
        objectName: "editor_frame"
        x: 10
        y: toolbar.y + toolbar.height
        width: root.inner_width
        height: root.frame_height
        color: "transparent"
        border.width: 1
        border.color: "#646464"

        Item {
            id: code_area
            objectName: "code_area"
            x: (frame.width - width) / 2
            y: (frame.height - height) / 2
            width: 0.97 * frame.width
            height: 0.97 * frame.height
            clip: true

            // Line numbers beside the code, so a line an error names can be found; they follow
            // the code up and down but stay put when a long line scrolls sideways.
            Item {
                id: gutter
                objectName: "gutter"
                width: ScriptEditorMath.gutter_width(digit_metrics.advanceWidth, code_input.lineCount)
                height: parent.height
                clip: true

                TextMetrics {
                    id: digit_metrics
                    font.pixelSize: 16
                    text: "0"
                }
                Text {
                    id: line_numbers
                    objectName: "line_numbers"
                    x: 0
                    y: code_view.origin_y - code_view.contentY
                    width: parent.width - 12
                    text: ScriptEditorMath.line_numbers_text(code_input.lineCount)
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignRight
                    font.pixelSize: 16
                    lineHeightMode: Text.FixedHeight
                    lineHeight: code_view.line_height
                    color: "#6e6e6e"
                    Accessible.ignored: true
                }
                Rectangle {
                    x: parent.width - 6
                    width: 1
                    height: parent.height
                    color: "#3c3c3c"
                }
            }

            Flickable {
                id: code_view
                objectName: "code_view"
                x: gutter.width
                width: parent.width - gutter.width
                height: parent.height
                interactive: false
                contentWidth: ScriptEditorMath.content_extent(code_input.contentWidth, width)
                contentHeight: ScriptEditorMath.content_extent(code_input.contentHeight, height)

                readonly property real origin_y: ScriptEditorMath.text_origin_y(contentHeight, code_input.height)
                readonly property real line_height: code_input.contentHeight / Math.max(1, code_input.lineCount)
                property real caret_x: (contentWidth - 2) / 2
                property real caret_y: (contentHeight - 20) / 2
                property real last_height: 0

                // Keeps the cursor's line inside the view, the 10 px margin below the last line
                // included, so the last line is never cut.
                function follow_cursor() {
                    const c = code_input.cursorRectangle
                    contentX = -ScriptEditorMath.follow_caret(-contentX, c.x, width, width - contentWidth, 12, 0)
                    contentY = -ScriptEditorMath.follow_caret(-contentY, origin_y + c.y, height,
                                                              height - contentHeight, 12, 24)
                }

                // When the view gets shorter (an error line shows under it, the window shrinks) the
                // line being typed and a view at the script's end stay shown.
                onHeightChanged: {
                    const extent = ScriptEditorMath.content_extent(code_input.contentHeight, height)
                    const was_at_end = contentY > 0 && contentY >= contentHeight - last_height - 1
                    last_height = height
                    if (code_input.activeFocus)
                        follow_cursor()
                    contentY = ScriptEditorMath.keep_in_range(contentY, extent - height, was_at_end)
                }

                TextEdit {
                    id: code_input
                    objectName: "code_input"
                    x: 0
                    y: code_view.origin_y
                    width: Math.max(code_view.width, code_view.contentWidth)
                    height: Math.max(Math.ceil(contentHeight), code_view.height)
                    color: "#c8c8c8"
                    font.pixelSize: 16
                    selectedTextColor: "#ebebeb"
                    selectionColor: system_palette.highlight
                    selectByMouse: true
                    wrapMode: TextEdit.NoWrap
                    textFormat: TextEdit.PlainText
                    cursorDelegate: Item { width: 0 }
                    Accessible.role: Accessible.EditableText
                    Accessible.name: "Code"

                    onTextChanged: {
                        if (root.putting_text)
                            return
                        root.validate_script(code_input.text, root.cue_id, root.script_name)
                        root.highlight_lua(code_input.text)
                    }
                    onCursorRectangleChanged: {
                        const c = cursorRectangle
                        code_view.caret_x = c.x
                        code_view.caret_y = code_view.origin_y + c.y
                        root.caret_blink_on = true
                        if (activeFocus)
                            caret_timer.restart()
                        code_view.follow_cursor()
                    }
                    onActiveFocusChanged: {
                        if (activeFocus)
                            caret_timer.restart()
                        else
                            caret_timer.stop()
                    }
                    Keys.onPressed: (event) => {
                        if (event.key === Qt.Key_Tab && event.modifiers === Qt.NoModifier) {
                            code_input.remove(code_input.selectionStart, code_input.selectionEnd)
                            code_input.insert(code_input.cursorPosition, "    ")
                            event.accepted = true
                        }
                    }
                }

                Rectangle {
                    objectName: "caret"
                    x: code_view.caret_x
                    y: code_view.caret_y
                    width: 2
                    height: 20
                    color: "#dcdcdc"
                    visible: root.caret_shown
                }

                Text {
                    objectName: "placeholder"
                    x: code_input.x
                    y: code_input.y
                    width: code_view.width
                    height: code_input.height
                    text: root.placeholder_text
                    textFormat: Text.PlainText
                    color: "#787878"
                    font.pixelSize: 16
                    visible: code_input.length === 0 && !code_input.activeFocus
                    Accessible.role: Accessible.StaticText
                    Accessible.name: root.placeholder_text
                }
            }

            ScrollBar {
                id: code_scroll_bar
                objectName: "code_scroll_bar"
                anchors.fill: parent
                view: code_view
                line: code_view.line_height
            }
        }

        NodeGraphView {
            id: graph_view
            x: 1
            y: 1
            width: frame.width - 2
            height: Math.max(0, frame.height - 2)
            visible: root.current_view === 1
            bridge: root.graph_bridge
            editable: root.graph_editable
            status_text: root.graph_status_text
            status_is_error: root.graph_status_is_error
            can_undo: root.graph_can_undo
            can_redo: root.graph_can_redo
        }
    }

    Timer {
        id: caret_timer
        interval: 530
        repeat: true
        onTriggered: root.caret_blink_on = !root.caret_blink_on
    }

    // Run status: the compile error over the last run's error.
    Column {
        id: status_block
        objectName: "status_block"
        x: 10
        y: frame.y + frame.height
        width: root.inner_width
        topPadding: 4
        spacing: 4
        visible: root.compile_error !== "" || root.last_run_error !== ""

        Text {
            objectName: "error_line"
            width: parent.width
            visible: root.compile_error !== ""
            text: root.compile_error
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 14
            color: "#ff0000"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Text {
            objectName: "last_run_line"
            width: parent.width
            visible: root.last_run_error !== ""
            text: "Last run failed " + root.last_run_error
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 14
            color: "#ff9600"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    // Console header: the title at the left, Clear at the right.
    Item {
        id: console_header
        x: 10
        y: frame.y + frame.height + root.status_height
        width: root.inner_width
        height: root.header_height

        Text {
            id: console_title
            objectName: "console_title"
            y: 6
            height: parent.height - 6
            text: "Console"
            font.pixelSize: 12
            color: "#8c8c8c"
            verticalAlignment: Text.AlignVCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: "Console"
        }
        Text {
            id: clear_link
            objectName: "clear_link"
            x: parent.width - width
            y: 6
            height: parent.height - 6
            text: "Clear"
            font.pixelSize: 12
            color: clear_area.containsMouse ? "#dcdcdc" : "#8c8c8c"
            verticalAlignment: Text.AlignVCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: "Clear"
            MouseArea {
                id: clear_area
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: root.clear_console()
            }
        }
    }

    Rectangle {
        id: console_box
        objectName: "console_box"
        x: 10
        y: console_header.y + console_header.height
        width: root.inner_width
        height: root.console_height
        color: "#141414"
        border.width: 1
        border.color: "#3c3c3c"

        Item {
            x: 1
            y: 1
            width: parent.width - 2
            height: parent.height - 2
            clip: true

            Flickable {
                id: console_view
                objectName: "console_view"
                x: 5
                y: -1
                width: console_box.width - 12
                height: console_box.height
                contentWidth: width
                contentHeight: ScriptEditorMath.console_content_height(console_output.height, height)
                boundsBehavior: Flickable.StopAtBounds

                Text {
                    id: console_output
                    objectName: "console_text"
                    y: 4
                    width: console_view.width
                    text: root.console_text
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    color: "#c8c8c8"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: root.console_text
                }
            }
        }

        ScrollBar {
            id: console_scroll_bar
            objectName: "console_scroll_bar"
            anchors.fill: parent
            view: console_view
            line: console_output.lineCount > 0 ? console_output.contentHeight / console_output.lineCount : 16
        }
    }

    // The console shows its end after every change, once its text is laid out.
    onConsole_textChanged: follow_timer.restart()
    Timer {
        id: follow_timer
        interval: 0
        onTriggered: console_view.contentY = -ScriptEditorMath.console_end_offset(console_output.height,
                                                                                 console_view.height)
    }
}
