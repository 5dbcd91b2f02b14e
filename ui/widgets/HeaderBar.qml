import QtQuick
import QtQuick.Layouts

// The main window's row of navigation buttons: four tabs, the More menu and, in the six-deck
// arrangement, a settings button. Every button only raises one of the callbacks below.
Item {
    id: root

    property bool show_settings_button: false

    signal export_project()
    signal import_project()
    signal open_actions()
    signal open_chat()
    signal open_control_pad()
    signal open_cue_editor()
    signal open_cue_list()
    signal open_cue_window()
    signal open_midi_mapping()
    signal open_monitor()
    signal open_global_script()
    signal open_setlist()
    signal open_settings()
    signal open_timecode_b()

    readonly property var more_entries: [
        { icon: "", id: 1, title: "Chat" },
        { icon: "", id: 2, title: "Actions" },
        { icon: "", id: 3, title: "Cue Display" },
        { icon: "", id: 9, title: "Timecode B" },
        { icon: "", id: 7, title: "Cue Editor" },
        { icon: "", id: 4, title: "Global Script" },
        { icon: "", id: 8, title: "MIDI Mapping" },
        { icon: "", id: 5, title: "Import Project" },
        { icon: "", id: 6, title: "Export Project" }
    ]

    // Menu ids are stable; the display order above may change without touching this map.
    function activate(id) {
        const actions = [[1, root.open_chat], [2, root.open_actions], [3, root.open_cue_window],
                         [7, root.open_cue_editor], [4, root.open_global_script], [8, root.open_midi_mapping],
                         [9, root.open_timecode_b], [5, root.import_project], [6, root.export_project]]
        for (const [known, action] of actions) {
            if (Math.abs(id - known) < 0.000001) {
                action()
                return
            }
        }
    }

    height: 50
    implicitHeight: 50
    implicitWidth: row.implicitWidth

    RowLayout {
        id: row
        anchors.fill: parent
        spacing: 10

        AppButton {
            objectName: "tab_setlist"
            text: "Setlist"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumWidth: implicitWidth
            onClicked: root.open_setlist()
        }
        AppButton {
            objectName: "tab_cuelist"
            text: "Cuelist"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumWidth: implicitWidth
            onClicked: root.open_cue_list()
        }
        AppButton {
            objectName: "tab_monitor"
            text: "Monitor"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumWidth: implicitWidth
            onClicked: root.open_monitor()
        }
        AppButton {
            objectName: "tab_control"
            text: "Control"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumWidth: implicitWidth
            onClicked: root.open_control_pad()
        }
        MenuButton {
            id: more
            objectName: "more_button"
            text: "More"
            icon: "qrc:/qt/qml/Nembra/Ui/icons/more.svg"
            border_color: "#646464"
            entries: root.more_entries
            Layout.fillHeight: true
            Layout.preferredWidth: implicitWidth
            onActivated: (id) => root.activate(id)
        }
        Loader {
            objectName: "settings_slot"
            active: root.show_settings_button
            visible: active
            Layout.preferredWidth: 50
            Layout.minimumWidth: 50
            Layout.maximumWidth: 50
            Layout.fillHeight: true
            sourceComponent: IconButton {
                objectName: "settings_button"
                icon: "qrc:/qt/qml/Nembra/Ui/icons/cog.svg"
                onClicked: root.open_settings()
            }
        }
    }
}
