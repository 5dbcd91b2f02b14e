import QtQuick
import QtQuick.Window
import Nembra.Ui
import "ScriptEditorMath.js" as ScriptEditorMath

// The script editor: the program points it at a cue's script or the global script, fills the
// properties below and handles the signals. Closing it hides it; the program stores the text.
Window {
    id: window

    property var bridge: null
    property alias cue_id: content.cue_id
    property alias script_name: content.script_name
    property alias script_label: content.script_label
    property alias stored_script: content.stored_script
    readonly property string code: content.code
    property alias placeholder_text: content.placeholder_text
    property alias script_parses: content.script_parses
    property alias compile_error: content.compile_error
    property alias last_run_error: content.last_run_error
    property alias console_text: content.console_text
    readonly property int current_view: content.current_view
    readonly property real graph_view_width: content.graph_view_width
    readonly property real graph_view_height: content.graph_view_height
    property alias graph_bridge: content.graph_bridge
    property alias graph_editable: content.graph_editable
    property alias graph_status_text: content.graph_status_text
    property alias graph_status_is_error: content.graph_status_is_error
    property alias graph_can_undo: content.graph_can_undo
    property alias graph_can_redo: content.graph_can_redo
    property alias graph_zoom: content.graph_zoom
    property alias graph_pan_x: content.graph_pan_x
    property alias graph_pan_y: content.graph_pan_y
    property alias graph_grid_commands: content.graph_grid_commands
    property alias graph_search_results: content.graph_search_results
    property alias graph_search_highlight: content.graph_search_highlight

    signal validate_script(string code, int cue_id, string script_name)
    signal highlight_lua(string code)
    signal run_script()
    signal load_script_file()
    signal save_script_file()
    signal clear_console()
    signal script_view_changed(int view)

    function set_script_text(text) {
        content.set_script_text(text)
    }

    title: ScriptEditorMath.window_title(script_name, script_label)
    color: "#1c1c1c"
    width: 700
    height: 500
    minimumWidth: content.minimum_width
    minimumHeight: content.minimum_height
    // The least height grows when the window narrows (wrapped error lines, the graph's bars) or
    // the Graph tab opens; the window grows with it rather than cut the console off, and gives the
    // growth back as the least height falls again, down to the height the person gave it.
    property real height_before_growth: -1
    property real grown_height: -1
    onMinimumHeightChanged: {
        if (height < minimumHeight) {
            if (height_before_growth < 0)
                height_before_growth = height
            grown_height = minimumHeight
            height = minimumHeight
        } else if (height_before_growth >= 0 && height > minimumHeight) {
            grown_height = Math.max(height_before_growth, minimumHeight)
            if (grown_height === height_before_growth)
                height_before_growth = -1
            height = grown_height
        }
    }
    // A height the window did not give itself is the person's: it is not given back.
    onHeightChanged: {
        if (height !== grown_height)
            height_before_growth = -1
    }
    visible: false
    onVisibleChanged: {
        if (visible)
            content.show_start()
    }

    ScriptEditorContent {
        id: content
        anchors.fill: parent
        onValidate_script: (code, cue_id, script_name) => window.validate_script(code, cue_id, script_name)
        onHighlight_lua: (code) => window.highlight_lua(code)
        onRun_script: window.run_script()
        onLoad_script_file: window.load_script_file()
        onSave_script_file: window.save_script_file()
        onClear_console: window.clear_console()
        onScript_view_changed: (view) => window.script_view_changed(view)
    }
}
