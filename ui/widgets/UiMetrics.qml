pragma Singleton
import QtQuick

// Window metrics the widgets size against; the main window keeps window_height current.
QtObject {
    property real scale: 1.0
    property real window_height: 900.0
}
