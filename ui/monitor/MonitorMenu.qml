import QtQuick
import Nembra.Ui

// The Monitor's right-click menu: Close, Floating, Static Waveforms and Fullscreen, the last three
// checked while their flag is on. Four 30-px rows in 4-px padding make it 134 px high.
AlwaysOnTopMenu {
    id: root

    property bool floating: false
    property bool static_waveforms: false
    property bool fullscreen: false

    signal close_window()
    signal floating_toggled()
    signal static_waveforms_toggled()
    signal toggle_fullscreen()

    entries: [
        { text: "Close", checkable: false, checked: false, close_first: true },
        { text: "Floating", checkable: true, checked: root.floating },
        { text: "Static Waveforms", checkable: true, checked: root.static_waveforms },
        { text: "Fullscreen", checkable: true, checked: root.fullscreen },
    ]
    menu_width: 180
    entry_height: 30
    entry_spacing: 2
    menu_padding: 4
    menu_radius: 4
    entry_radius: 3
    label_x: 32
    check_x: 9
    check_width: 14
    check_height: 14
    check_icon: Qt.resolvedUrl("../icons/check.svg")
    passes_presses: true
    // Above the Monitor when it floats, and above any window kept on top over it.
    own_window: true

    onChosen: (index) => {
        if (index === 0)
            close_window()
        else if (index === 1)
            floating_toggled()
        else if (index === 2)
            static_waveforms_toggled()
        else if (index === 3)
            toggle_fullscreen()
    }
}
