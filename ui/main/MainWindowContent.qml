import QtQuick
import QtQuick.Layouts
import Nembra.Ui
import "MainLayout.js" as MainLayout

// Everything the main window shows: the top row ("On Air", wordmark, header bar, the clock with
// six stacked decks), the project bar, the mixer row, the decks as a grid or a stack, a seasonal
// ribbon and the help button. It only raises callbacks; the program answers through the bridge.
Item {
    id: root

    property var bridge: null
    property bool stacked_layout: false

    signal export_project()
    signal import_project()
    signal layout_changed(bool stacked)
    signal tick()
    signal open_actions()
    signal open_chat()
    signal open_control_pad()
    signal open_cue_editor()
    signal open_cue_list()
    signal open_cue_window()
    signal open_feedback()
    signal open_midi_mapping()
    signal open_monitor()
    signal open_global_script()
    signal open_setlist()
    signal open_settings()
    signal open_timecode_b()
    signal open_timecode_overlay()

    readonly property int deck_count: bridge ? bridge.visible_deck_count : 4
    readonly property bool on_air: bridge ? bridge.live : false
    readonly property bool many_decks: MainLayout.many_decks(deck_count)
    readonly property bool stacked_active: MainLayout.stacked_active(stacked_layout, deck_count)
    readonly property real ui_scale: MainLayout.main_window_scale(width, height)
    readonly property int minimum_width: MainLayout.minimum_width(stacked_layout)
    readonly property int minimum_height: MainLayout.minimum_height(stacked_layout, stacked_active)
    property bool startup_elapsed: false
    // Per shown deck: how many project cues its track has.
    readonly property var deck_cue_counts: {
        const out = []
        const rows = bridge ? bridge.deck_rows : 0
        for (let i = 0; i < Math.min(deck_count, rows); ++i) {
            const row = bridge.deck(i)
            out.push(row && row.cue_rows ? row.cue_rows.count : 0)
        }
        return out
    }
    readonly property string deck_notice: bridge
        ? MainLayout.deck_notice(bridge.filter_choices, bridge.source_hint, bridge.live_deck, deck_cue_counts) : ""

    function focus_shortcuts() {
        shortcut_scope.forceActiveFocus()
    }

    // A window just activated: the shortcuts take the keys unless a text field holds them.
    function take_keys(focused) {
        if (!focused || focused.cursorPosition === undefined)
            focus_shortcuts()
    }

    function toggle_layout() {
        stacked_layout = !stacked_layout
        layout_changed(stacked_layout)
    }

    function toggle_live() {
        if (bridge)
            bridge.live_toggled(!bridge.live)
    }

    function select_deck(n) {
        if (bridge && MainLayout.deck_selectable(n, deck_count))
            bridge.select_live_deck(0, 0, n)
    }

    function handle_key(event) {
        const s = MainLayout.shortcut(event.key, event.modifiers)
        if (!s)
            return
        event.accepted = true
        if (s.action === "layout")
            toggle_layout()
        else if (s.action === "live")
            toggle_live()
        else if (s.action === "settings")
            open_settings()
        else if (s.action === "deck")
            select_deck(s.deck)
    }

    onMany_decksChanged: focus_shortcuts()
    onStacked_layoutChanged: focus_shortcuts()
    onTick: {
        startup_elapsed = true
        startup_timer.running = false
    }
    Component.onCompleted: focus_shortcuts()

    Timer {
        id: startup_timer
        interval: 700
        running: true
        onTriggered: root.tick()
    }

    // Holds the window's shortcuts. Text fields are outside it, so typing never triggers one; a
    // click on the background gives it the keyboard back.
    FocusScope {
        id: shortcut_scope
        objectName: "shortcut_scope"
        anchors.fill: parent
        focus: true
        activeFocusOnTab: true
        Keys.onPressed: (event) => root.handle_key(event)
        MouseArea {
            anchors.fill: parent
            onPressed: root.focus_shortcuts()
        }
    }

    // Main column: the top row, the project bar, the mixer row and the deck area share the height.
    // The deck notice may wrap onto more lines than the row's controls take: the row grows to hold it.
    // The layout switch's face holds its 15 px label whatever the scale.
    readonly property real layout_switch_height: Math.max(30 * ui_scale, 22)
    readonly property real mixer_row_height: Math.max(layout_switch_height, Math.ceil(mixer_label.implicitHeight),
                                                      Math.ceil(notice_text.implicitHeight),
                                                      hidden_decks_text.visible ? Math.ceil(hidden_decks_text.implicitHeight) : 0)
    readonly property var deck_bounds: {
        const area = stacked_layout ? stack_part.item : grid_part.item
        return area ? area.bounds : { min: 0, pref: 0, max: Infinity }
    }
    // The wide bar shrinks with the window, but never below its 50 px buttons and project field.
    readonly property real bar_minimum_height: Math.max(56 * ui_scale, 50)
    // The project file's notices take a row of their own, whole, in either layout (the stack has no
    // bar), and none while there is nothing to say.
    readonly property bool notices_shown: notices.any_shown
    // What of the content is in view when it scrolls sideways: the notices stay there, so a path at
    // the end of one is not off the window's edge.
    property real view_x: 0
    property real view_width: width
    readonly property real notices_height: Math.ceil(notices.implicitHeight)
    // The cells top to bottom, each with its name: the boxes are read by name, so a cell coming or
    // going never leaves another reading its neighbour's box.
    readonly property var column_cells: {
        const cells = [{ name: "top", min: 50, pref: 50, max: 50, stretch: 0 }]
        if (!stacked_active)
            cells.push({ name: "bar", min: bar_minimum_height, pref: 136 * ui_scale, max: 136 * ui_scale, stretch: 0 })
        if (notices_shown)
            cells.push({ name: "notices", min: notices_height, pref: notices_height, max: notices_height, stretch: 0 })
        cells.push({ name: "mixer", min: mixer_row_height, pref: mixer_row_height, max: mixer_row_height, stretch: 0 })
        cells.push({ name: "decks", min: deck_bounds.min, pref: deck_bounds.pref, max: Infinity, stretch: 1 })
        return cells
    }
    readonly property var column: {
        const boxes = MainLayout.box_layout(column_cells, height, 10, 10, 0)
        const named = { top: { pos: 0, size: 0 }, bar: { pos: 0, size: 0 }, notices: { pos: 0, size: 0 },
                        mixer: { pos: 0, size: 0 }, decks: { pos: 0, size: 0 } }
        column_cells.forEach((cell, i) => named[cell.name] = boxes[i])
        return named
    }
    readonly property var top_box: column.top
    readonly property var bar_box: column.bar
    readonly property var notices_box: column.notices
    readonly property var mixer_box: column.mixer
    readonly property var deck_box: column.decks

    // Filled #141414 by the window's own colour.
    Item {
        objectName: "main_column"
        anchors.fill: parent

        Item {
            id: top_row
            objectName: "top_row"
            y: root.top_box.pos
            width: root.width
            height: 50

            OnAirToggle {
                objectName: "on_air_button"
                x: 10
                width: 150
                height: 50
                live: root.on_air
                // The pulse steps with the refresh tick, which writes the window's rows anyway: a
                // clock of its own would draw every frame the animation timer allows.
                animate: false
                animation_time: root.bridge && !isNaN(root.bridge.tick_time) ? root.bridge.tick_time : 0
                accent_color: "#00c800"
                icon: "qrc:/qt/qml/Nembra/Ui/icons/on_air.svg"
                icon_fit: Image.PreserveAspectFit
                onClicked: root.toggle_live()
            }
            Image {
                objectName: "wordmark"
                x: root.width - 10 - width
                width: MainLayout.wordmark_width(root.width, header_bar.x + Math.max(header_bar.width,
                                                                                       header_bar.implicitWidth))
                height: 50
                horizontalAlignment: Image.AlignRight
                source: "qrc:/qt/qml/Nembra/Ui/images/wordmark.svg"
                sourceSize.width: 480
                sourceSize.height: 100
                fillMode: Image.PreserveAspectFit
                smooth: true
                Accessible.role: Accessible.Graphic
                Accessible.name: ""
            }
            Loader {
                id: top_clock_part
                objectName: "top_clock_part"
                active: root.stacked_active
                x: 170
                width: MainLayout.compact_clock_width(root.width)
                height: 50
                sourceComponent: SevenSegmentTimecode {
                    id: top_clock
                    objectName: "top_clock"
                    readonly property real wanted_font_size: MainLayout.fitted_font_size(
                        Math.min(0.88 * MainLayout.compact_clock_display_size(root.width), 150),
                        MainLayout.compact_clock_width(root.width), clock_metrics.advanceWidth,
                        top_clock_part.height, clock_metrics.height)
                    text: root.bridge ? root.bridge.clock_text : "00:00:00:00"
                    color: root.bridge && root.bridge.clock_lit ? "#8cd28c" : "#c8c8c8"
                    onWanted_font_sizeChanged: font_size = wanted_font_size
                    onHeightChanged: font_size = wanted_font_size
                    Component.onCompleted: font_size = wanted_font_size
                    onRight_pressed: root.open_timecode_overlay()
                }
            }
            // The show timecode as drawn at a font size of 100: both clocks fit it to their boxes.
            // The font's digits share one width, so only a change of shape measures anew, not every
            // new frame.
            TextMetrics {
                id: clock_metrics
                font.family: "7-Segment"
                font.pixelSize: 100
                text: root.bridge ? String(root.bridge.clock_text).replace(/[0-9]/g, "0") : "00:00:00:00"
            }
            HeaderBar {
                id: header_bar
                objectName: "header_bar"
                x: MainLayout.header_bar_x(root.width, root.stacked_active)
                width: root.width * 0.4
                height: 50
                show_settings_button: root.stacked_active
                onExport_project: root.export_project()
                onImport_project: root.import_project()
                onOpen_actions: root.open_actions()
                onOpen_chat: root.open_chat()
                onOpen_control_pad: root.open_control_pad()
                onOpen_cue_editor: root.open_cue_editor()
                onOpen_cue_list: root.open_cue_list()
                onOpen_cue_window: root.open_cue_window()
                onOpen_midi_mapping: root.open_midi_mapping()
                onOpen_monitor: root.open_monitor()
                onOpen_global_script: root.open_global_script()
                onOpen_setlist: root.open_setlist()
                onOpen_settings: root.open_settings()
                onOpen_timecode_b: root.open_timecode_b()
            }
        }

        Loader {
            id: bar_part
            objectName: "project_bar_part"
            active: !root.stacked_active
            y: root.bar_box.pos
            width: root.width
            height: root.bar_box.size
            sourceComponent: ProjectBar {
                objectName: "project_bar"
                bridge: root.bridge
                window_width: root.width
                window_height: root.height
                ui_scale: root.ui_scale
                stacked_layout: root.stacked_layout
                digits_width_at_100: clock_metrics.advanceWidth
                digits_height_at_100: clock_metrics.height
                onToggle_layout: root.toggle_layout()
                onOpen_settings: root.open_settings()
                onOpen_timecode_overlay: root.open_timecode_overlay()
                onName_finished: root.focus_shortcuts()
            }
        }

        RowLayout {
            id: mixer_row
            objectName: "mixer_row"
            y: root.mixer_box.pos
            x: 15
            width: root.width - 15
            height: root.mixer_row_height
            spacing: 8

            Loader {
                objectName: "compact_label_part"
                active: root.stacked_active
                visible: active
                Layout.fillHeight: true
                sourceComponent: Text {
                    objectName: "compact_project_label"
                    text: "Project:"
                    color: "#969696"
                    font.pixelSize: MainLayout.legible(14 * root.ui_scale)
                    verticalAlignment: Text.AlignVCenter
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            Loader {
                objectName: "compact_field_part"
                active: root.stacked_active
                visible: active
                Layout.preferredWidth: 176
                Layout.minimumWidth: 176
                Layout.maximumWidth: 176
                Layout.preferredHeight: 30 * root.ui_scale
                Layout.alignment: Qt.AlignTop
                sourceComponent: ProjectNameField {
                    objectName: "compact_name_field"
                    font.pixelSize: MainLayout.legible(14 * root.ui_scale)
                    bridge: root.bridge
                    onFinished: root.focus_shortcuts()
                }
            }
            Item {
                objectName: "compact_spacer"
                visible: root.stacked_active
                Layout.preferredWidth: 12
                Layout.minimumWidth: 12
                Layout.maximumWidth: 12
                Layout.fillHeight: true
            }
            Text {
                id: mixer_label
                objectName: "mixer_label"
                text: "Mixer:"
                color: "#969696"
                font.pixelSize: MainLayout.legible(14 * root.ui_scale)
                verticalAlignment: Text.AlignVCenter
                Layout.fillHeight: true
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Dropdown {
                objectName: "mixer_source"
                Layout.preferredWidth: 200
                Layout.minimumHeight: 30 * root.ui_scale
                Layout.preferredHeight: 30 * root.ui_scale
                Layout.maximumHeight: 30 * root.ui_scale
                Layout.alignment: Qt.AlignTop
                background: "#282828"
                model: root.bridge ? root.bridge.filter_choices : []
                current_index: root.bridge ? root.bridge.mixer_choice_index : -1
                update_index_on_select: false
                onSelected: (index) => {
                    if (root.bridge)
                        root.bridge.mixer_filter_changed(root.bridge.live_deck,
                                                         MainLayout.row_text(root.bridge.filter_choices, index))
                }
            }
            Dropdown {
                objectName: "mixer_assignment"
                Layout.preferredWidth: 60
                Layout.minimumHeight: 30 * root.ui_scale
                Layout.preferredHeight: 30 * root.ui_scale
                Layout.maximumHeight: 30 * root.ui_scale
                Layout.alignment: Qt.AlignTop
                background: "#282828"
                model: ["1", "2"]
                current_index: root.bridge ? root.bridge.mixer_assignment_index : -1
                update_index_on_select: false
                onSelected: (index) => {
                    if (root.bridge)
                        root.bridge.mixer_assignment_changed(root.bridge.live_deck, index)
                }
            }
            // What the deck area waits for: a sender, or (with cues to fire) a live deck. The address
            // and port are the point of it, so it wraps where the row is narrow and never elides.
            Text {
                id: notice_text
                objectName: "deck_notice"
                // The texts share what the controls leave, whatever their one-line widths.
                Layout.preferredWidth: 1
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.leftMargin: 12
                text: root.deck_notice
                textFormat: Text.PlainText
                color: "#f5be41"
                font.pixelSize: MainLayout.legible(14 * root.ui_scale)
                verticalAlignment: Text.AlignVCenter
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                id: hidden_decks_text
                objectName: "grid_hidden_decks"
                visible: text !== ""
                // One line where the row has room, wrapped where it has not.
                Layout.preferredWidth: implicitWidth
                Layout.fillHeight: true
                text: MainLayout.grid_hidden_decks_text(root.stacked_layout, root.deck_count)
                textFormat: Text.PlainText
                color: "#f5be41"
                font.pixelSize: MainLayout.legible(14 * root.ui_scale)
                horizontalAlignment: Text.AlignRight
                verticalAlignment: Text.AlignVCenter
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            // The way to the other arrangement in words, in every layout: the bar's icon is not
            // self-explaining, and five or six stacked decks leave no bar.
            FlatButton {
                objectName: "layout_switch"
                Layout.preferredWidth: 130
                Layout.minimumWidth: 130
                Layout.preferredHeight: root.layout_switch_height
                Layout.alignment: Qt.AlignTop
                Layout.rightMargin: 15
                text: MainLayout.layout_switch_text(root.stacked_layout)
                background: "#282828"
                onClicked: root.toggle_layout()
            }
        }

        // The deck area takes what the rows above leave; a window lower than the decks' minimum
        // scrolls them rather than cutting the lower decks off.
        Flickable {
            id: deck_view
            objectName: "deck_view"
            y: root.deck_box.pos
            width: root.width
            height: Math.max(0, root.height - root.deck_box.pos)
            contentWidth: width
            contentHeight: Math.max(height, root.deck_bounds.min)
            interactive: contentHeight > height + 0.5
            boundsBehavior: Flickable.StopAtBounds
            clip: interactive

            Loader {
                id: grid_part
                objectName: "deck_grid_part"
                active: !root.stacked_layout
                width: deck_view.width
                height: deck_view.contentHeight
                sourceComponent: DeckGridArea {
                    objectName: "deck_grid"
                    bridge: root.bridge
                    deck_count: root.deck_count
                }
            }
            Loader {
                id: stack_part
                objectName: "deck_stack_part"
                active: root.stacked_layout
                width: deck_view.width
                height: deck_view.contentHeight
                sourceComponent: DeckStack {
                    objectName: "deck_stack"
                    bridge: root.bridge
                    deck_count: root.deck_count
                    ui_scale: root.ui_scale
                }
            }
        }
        ScrollBar {
            id: deck_scroll_bar
            objectName: "deck_scroll_bar"
            x: root.width - width
            y: deck_view.y
            width: 14
            height: deck_view.height
            view: deck_view
            shown_at_rest: true
        }
    }

    Loader {
        id: ribbon_part
        objectName: "ribbon_part"
        readonly property int month: MainLayout.ribbon_month(root.bridge ? root.bridge.current_month : 0)
        active: month !== 0
        anchors.fill: parent
        sourceComponent: SeasonalRibbon {
            objectName: "ribbon_" + ribbon_part.month
            picture: "qrc:/qt/qml/Nembra/Ui/images/ribbon_" + ribbon_part.month + ".svg"
            window_width: root.width
            window_height: root.height
            started: root.startup_elapsed
            inset: MainLayout.ribbon_inset(ribbon_part.month)
        }
    }

    // After the month's ribbon, which reaches down into the notices' row: a warning is read whole.
    ProjectNotices {
        id: notices
        objectName: "project_notices"
        x: root.view_x + 10
        y: root.notices_box.pos
        width: root.view_width - 20
        bridge: root.bridge
        ui_scale: root.ui_scale
    }

    MouseArea {
        id: help_area
        objectName: "help_button"
        x: root.width - 30
        y: 5
        width: 25
        height: 25
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.open_feedback()
        Rectangle {
            anchors.fill: parent
            radius: 5
            color: help_area.containsMouse ? "#99646464" : "#00646464"
            Text {
                anchors.centerIn: parent
                text: "?"
                color: Theme.text_color
                font.pixelSize: 14
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }
}
