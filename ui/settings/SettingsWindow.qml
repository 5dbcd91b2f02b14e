import QtQuick
import QtQuick.Window
import Nembra.Ui

// The Settings window: the program fills the form and the lists each time it opens the window,
// and handles the five page callbacks and Apply (through the bridge). Its close control asks
// the program, which saves the form before the window hides.
Window {
    id: window

    property var bridge: null
    property alias form: shell.form
    property alias form_loaded: shell.form_loaded
    property string version: ""
    // The outcome of the last update check, for the Main page.
    property string update_status: ""
    property var audio_devices: []
    property var buffer_sizes: []
    property var midi_devices: []
    property var interface_labels: []
    property var interface_addresses: []
    property int audio_channel_count: 0
    property var sample_rates: []
    property string room_code: ""
    property string viewer_domain: ""
    property int video_out_device_index: -1
    property var video_out_devices: []
    property bool video_out_device_flag: false
    property int video_out_mode_index: -1
    property var video_out_modes: []
    property string video_out_status: ""
    property var service_faults: ({})
    readonly property alias current_page: shell.current_page
    readonly property alias modified: shell.modified
    readonly property real ui_scale: SettingsMath.settings_window_scale(width, height)

    signal audio_device_selected(string name)
    signal video_out_device_selected(int row)
    signal video_out_mode_selected(int row)
    signal refresh_video_devices()
    signal video_out_resolution_changed()

    title: "Settings"
    color: Theme.window_background
    width: 640
    height: 520
    minimumWidth: 600
    minimumHeight: 400
    visible: false

    SettingsShell {
        id: shell
        objectName: "shell"
        x: 8
        y: 8
        width: window.width - 16
        height: window.height - 16
        bridge: window.bridge
        // Nothing moves on a hidden window.
        animate: window.visible
        version: window.version
        update_status: window.update_status
        audio_devices: window.audio_devices
        buffer_sizes: window.buffer_sizes
        midi_devices: window.midi_devices
        interface_labels: window.interface_labels
        interface_addresses: window.interface_addresses
        audio_channel_count: window.audio_channel_count
        sample_rates: window.sample_rates
        room_code: window.room_code
        viewer_domain: window.viewer_domain
        video_out_device_index: window.video_out_device_index
        video_out_devices: window.video_out_devices
        video_out_device_flag: window.video_out_device_flag
        video_out_mode_index: window.video_out_mode_index
        video_out_modes: window.video_out_modes
        video_out_status: window.video_out_status
        service_faults: window.service_faults
        onAudio_device_selected: name => window.audio_device_selected(name)
        onVideo_out_device_selected: row => window.video_out_device_selected(row)
        onVideo_out_mode_selected: row => window.video_out_mode_selected(row)
        onRefresh_video_devices: window.refresh_video_devices()
        onVideo_out_resolution_changed: window.video_out_resolution_changed()
    }
}
