import QtQuick
import Nembra.Ui
import Nembra.Controller

Rectangle {
    id: root
    width: 1280
    height: 900
    color: "#1c1c1c"

    AppBridge {
        id: bridge
        live: true
        Component.onCompleted: {
            init_deck_models()
            const d = deck(0)
            d.title = "Night Drive"
            d.waveform_view = Qt.point(60, 10)
            d.cached_cue_rows.set_rows([
                { label: "Intro", time: 57, beat_sync: true, timecode: "00:00:57:00" },
                { label: "Drop", time: 61, beat_sync: false, timecode: "00:01:01:00" },
                { label: "", time: 63.5, beat_sync: true, timecode: "00:01:03:12" }
            ])
        }
    }

    readonly property var cue_rows: [
        { label: "Intro", timecode: "00:00:57:00", beat: "1.1" },
        { label: "A very long cue label that will not fit", timecode: "00:01:01:00", beat: "17.3" },
        { label: "Break", timecode: "00:02:30:12", beat: "65.1" },
        { label: "Outro", timecode: "00:05:10:00", beat: "129.1" },
        { label: "End", timecode: "00:06:00:00", beat: "145.1" }
    ]

    HeaderBar {
        id: header
        x: 10; y: 480
        width: 720
        show_settings_button: true
    }

    Column {
        x: 10; y: 10
        spacing: 12

        Row {
            spacing: 10
            AppButton { width: 110; height: 40 }
            AppButton { width: 150; height: 40; text: "Import"; icon: "qrc:/qt/qml/Nembra/Ui/icons/more.svg" }
            AppButton {
                width: 180; height: 40; text: "Both"
                icon: "qrc:/qt/qml/Nembra/Ui/icons/cog.svg"
                trailing_icon: "qrc:/qt/qml/Nembra/Ui/icons/more.svg"
            }
            FlatButton { width: 80; height: 30; text: "Reload" }
            FlatButton { width: 30; height: 30; icon: "qrc:/qt/qml/Nembra/Ui/icons/cog.svg" }
            FlatButton { width: 80; height: 30; text: "Rec Cue"; background: "#a84b48" }
            SetlistAddButton {
                id: add_button
                width: 110; height: 30; text: "To Setlist"; background: "#2c2c2c"; bridge: bridge; deck: 1
            }
        }

        Row {
            spacing: 10
            Dropdown { id: dropdown; width: 200; height: 30; background: "#282828"; current_index: 1 }
            Dropdown { width: 200; height: 30; model: ["A choice far too long to fit into the box"] }
            Dropdown { width: 60; height: 30; current_index: -1; fallback_text: "—" }
            LineField { objectName: "line_field"; width: 176; height: 26; text: "Harbour Festival 2026" }
            OnAirToggle {
                width: 150; height: 50; accent_color: "#00c800"; icon_fit: Image.PreserveAspectFit
                icon: "qrc:/qt/qml/Nembra/Ui/icons/on_air.svg"
            }
            OnAirToggle {
                width: 150; height: 50; accent_color: "#00c800"; icon_fit: Image.PreserveAspectFit
                icon: "qrc:/qt/qml/Nembra/Ui/icons/on_air.svg"
                live: true; animate: false; animation_time: 500
            }
        }

        Row {
            spacing: 10
            SevenSegmentTimecode { width: 560; height: 80; text: "01:23:45:12" }
            DeckNumberTile { width: 80; height: 100; deck: 3; live_deck: 3 }
            DeckNumberTile { width: 80; height: 100; deck: 4; live_deck: 3 }
            Column {
                spacing: 8
                TimecodeText { width: 180; height: 30; text: "00:12:34:05" }
                BeatIndicator { width: 130; beat: 2 }
                TooltipBubble { width: implicitWidth; height: implicitHeight; text: "Click to select a **data source**" }
            }
        }

        Row {
            spacing: 10
            Item {
                width: 400; height: 150
                Column {
                    DeckCueHeader { width: 400 }
                    Item {
                        width: 400; height: 120
                        ListView {
                            id: cue_list
                            anchors.fill: parent
                            clip: true
                            model: root.cue_rows
                            delegate: DeckCueRow {
                                required property var modelData
                                width: 400
                                label: modelData.label
                                timecode: modelData.timecode
                                beat: modelData.beat
                            }
                        }
                        ScrollBar {
                            id: cue_bar
                            anchors.fill: parent
                            content_length: cue_list.contentHeight
                            viewport_length: cue_list.height
                            onScroll_offsetChanged: cue_list.contentY = -scroll_offset
                            recently_scrolled: true
                        }
                        Binding { target: cue_bar; property: "scroll_offset"; value: -cue_list.contentY }
                    }
                }
            }
            Rectangle {
                width: 400; height: 150; color: "#0c2030"
                WaveformCueOverlay {
                    anchors.fill: parent
                    bridge: bridge
                    deck: 1
                    panel_cues: [{ label: "Mine", time: 59, flag: false }]
                }
                Rectangle { x: 199; width: 2; height: parent.height; color: "#ffffff"; opacity: 0.3 }
            }
            Column {
                spacing: 10
                InsetFrame { width: 160; height: 60; border_radius: 10 }
                OptionGroup {
                    height: 30
                    options: [{ label: "Off", value: 0 }, { label: "Listen", value: 1 }, { label: "Broadcast", value: 2 }]
                    value: 1
                }
            }
        }
    }

    // Deck controls: the cue table (selectable, fed by the C++ rows model), the transport pad, chat
    // message rows and the chat panel's menu.
    CueRowModel {
        id: gallery_cues
        Component.onCompleted: set_rows([
            { track: "Night Drive", id: 1, label: "Intro", timecode: "00:00:57:00", beatgrid: "1.00", beat_sync: true },
            { track: "Night Drive", id: 2, label: "Drop", timecode: "00:01:01:00", beatgrid: "17.00", beat_sync: false },
            { track: "Night Drive", id: 3, label: "A cue label far too long for its column", timecode: "00:02:30:12",
              beatgrid: "65.25", beat_sync: false },
            { track: "Night Drive", id: 4, label: "Outro", timecode: "00:05:10:00", beatgrid: "129.00", beat_sync: true }
        ])
    }
    CueTable {
        objectName: "gallery_cue_table"
        x: 10; y: 545
        width: 590; height: 200
        rows: gallery_cues
        selectable: true
        selected_cue: 2
    }
    TransportPad {
        x: 840; y: 360
        width: 430; height: 170
        deck_count: 4
        Component.onCompleted: selected_deck = 2
    }
    Rectangle {
        id: chat_panel
        x: 1000; y: 10
        width: 270; height: 280
        color: "#141414"
        Column {
            x: 4; y: 4
            width: parent.width - 8
            spacing: 2
            ChatMessageRow {
                width: parent.width; height: implicitHeight
                time_text: "21:04"; sender: "System"; sender_color: "#FF6B6B"; message: "Welcome to the chat"
            }
            ChatMessageRow {
                width: parent.width; height: implicitHeight
                time_text: "21:05"; sender: "Ana"; sender_color: "#66D9E8"
                message: "Drop at 1:01, lights ready? This line wraps inside its column."
            }
            ChatMessageRow {
                width: parent.width; height: implicitHeight
                time_text: "21:06"; sender: "<b>Bob</b>"; sender_color: "not a colour"; message: "<i>markup stays text</i>"
            }
        }
    }
    AlwaysOnTopMenu { id: chat_menu; checked: true }

    Dropdown {
        id: low_dropdown
        x: 1000; y: 800; width: 200; height: 30
        model: ["Upward 1", "Upward 2", "Upward 3", "Upward 4"]
        tooltip: "Click to select a data source"
    }

    function more_button() {
        const find = (item) => {
            if (item.objectName === "more_button")
                return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = find(item.children[i])
                if (found)
                    return found
            }
            return null
        }
        return find(header)
    }

    Timer {
        interval: 200
        running: true
        onTriggered: {
            more_button().open_menu()
            low_dropdown.open_list()
            add_button.open_time_popup(Qt.point(20, 36))
            chat_menu.open_at(chat_panel, 100, 230)
        }
    }
}
