import QtQuick
import Nembra.Ui

// The Settings window's content: nine tabs and "Apply" in the left 30 %, the chosen tab's page in
// the other 70 %. The form is one record that pages replace whole on every edit; the first form
// seen after the program sets form_loaded false is its load, every later change makes Apply pulse.
Item {
    id: root

    property var bridge: null
    property string version: ""
    property string update_status: ""
    property var audio_devices: ["default"]
    property var buffer_sizes: ["128", "256", "512", "1024", "2048"]
    property var form: ({})
    property bool form_loaded: false
    property string room_code: "q2wk5tz9"
    // The relay's viewer domain, for the room code's link; empty: the link opens nothing.
    property string viewer_domain: ""
    property var midi_devices: ["Midi Device 1", "Midi Device 2"]
    property var interface_labels: ["127.0.0.1"]
    property var interface_addresses: ["127.0.0.1"]
    property int audio_channel_count: 2
    property int current_page: 0
    property var sample_rates: ["44100", "48000", "96000", "192000"]
    property bool modified: false
    property int video_out_device_index: -1
    property var video_out_devices: []
    property bool video_out_device_flag: false
    property int video_out_mode_index: -1
    property var video_out_modes: []
    property string video_out_status: ""
    // Why a service that Apply started is not running, by service; a service that runs has no entry.
    property var service_faults: ({})

    // Pages by number; a page not built yet shows its tab's name.
    property var pages: [main_page, audio_page, midi_page, osc_page, video_page, link_tcnet_page, dmx_page, web_page, look_feel_page]

    // Animation time in ms; driven by the built-in clock while Apply pulses, unless `animate` is off.
    property real animation_time: 0
    property bool animate: true

    signal audio_device_selected(string name)
    signal video_out_device_selected(int row)
    signal video_out_mode_selected(int row)
    signal refresh_video_devices()
    signal video_out_resolution_changed()

    readonly property var page_item: page_loader.item
    readonly property color apply_background: modified
        ? WidgetMath.brighten(Qt, "#500000", SettingsMath.apply_pulse_factor(animation_time))
        : "#500000"

    property var last_form: null

    // Runs after the write that changed the form (or form_loaded) has returned, once for a burst.
    function check_form() {
        if (!form_loaded) {
            last_form = form
            form_loaded = true
            return
        }
        if (SettingsMath.forms_equal(form, last_form))
            return
        last_form = form
        modified = true
    }

    function apply() {
        if (bridge)
            bridge.apply_settings()
        modified = false
    }

    // The write every page control makes: the form with one field replaced.
    function write_field(name, value) {
        form = SettingsMath.with_field(form, name, value)
    }

    // Each tab's page is made anew, also where two tabs show the same component.
    onCurrent_pageChanged: {
        page_loader.active = false
        page_loader.active = current_page >= 0 && current_page <= 8
    }
    function schedule_check() {
        Qt.callLater(check_form) // qmllint disable
    }
    onFormChanged: schedule_check()
    onForm_loadedChanged: schedule_check()

    // The pulse's clock: a plain timer, since a change made by a timer asks for the next frame
    // wherever the window is drawn, while a render-loop animation here drew a few frames a second.
    // 30 steps a second keep the pulse smooth at half the drawing of one a display frame.
    Timer {
        property double last: 0
        interval: 33
        repeat: true
        running: root.modified && root.animate
        onRunningChanged: last = Date.now()
        onTriggered: {
            const now = Date.now()
            root.animation_time = (root.animation_time + Math.max(0, now - last)) % 2000
            last = now
        }
    }

    Rectangle {
        anchors.fill: parent
        color: "#f2141414"
    }

    Column {
        id: tab_column
        objectName: "tab_column"
        width: SettingsMath.content_split(root.width + 16).column
        height: root.height

        Repeater {
            model: SettingsMath.tabs
            AppButton {
                required property var modelData
                objectName: "tab_" + modelData.page
                width: tab_column.width
                height: tab_column.height / 10
                text: modelData.text
                background: SettingsMath.tab_background(root.current_page, modelData.page)
                Accessible.role: Accessible.PageTab
                Accessible.name: modelData.text
                Accessible.selected: root.current_page === modelData.page
                onClicked: root.current_page = modelData.page
            }
        }

        AppButton {
            objectName: "apply"
            width: tab_column.width
            height: tab_column.height / 10
            text: "Apply"
            background: root.apply_background
            fades: !root.modified
            Accessible.role: Accessible.Button
            Accessible.name: "Apply"
            onClicked: root.apply()
        }
    }

    Loader {
        id: page_loader
        objectName: "page_area"
        x: tab_column.width
        width: root.width - tab_column.width
        height: root.height
        active: root.current_page >= 0 && root.current_page <= 8
        sourceComponent: root.pages[root.current_page] || unbuilt_page
        // A page reaches the form, the lists and the callbacks through its `shell`.
        onLoaded: {
            const page = item
            if ("shell" in page)
                page["shell"] = root
        }
    }

    Component { id: look_feel_page; SettingsLookFeelPage {} }

    Component {
        id: dmx_page
        SettingsDmxPage {}
    }
    Component { id: main_page; SettingsMainPage {} }
    Component { id: audio_page; SettingsAudioPage {} }
    Component { id: link_tcnet_page; SettingsLinkTcnetPage {} }
    Component { id: web_page; SettingsWebPage {} }

    Component {
        id: video_page
        SettingsVideoPage {}
    }

    Component {
        id: unbuilt_page
        Item {
            property var shell: null
            Text {
                objectName: "page_name"
                anchors.centerIn: parent
                text: SettingsMath.page_name(root.current_page)
                textFormat: Text.PlainText
                font.pixelSize: SettingsMath.legible(18 * WidgetMath.window_scale(root.Window.window))
                color: "#808080"
            }
        }
    }

    Component { id: midi_page; SettingsMidiPage {} }
    Component { id: osc_page; SettingsOscPage {} }
}
