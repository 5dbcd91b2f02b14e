import QtQuick
import "WidgetMath.js" as WidgetMath

// The one popup of a kind its owner keeps open: opening another closes it first. Popups are
// placed relative to the owner, which the slot fills.
Item {
    id: root

    property var popup: null

    anchors.fill: parent

    function open(component, properties) {
        return WidgetMath.reopen(root, "popup", component, properties)
    }

    function close() {
        WidgetMath.close_remembered(root, "popup")
    }

    Component.onDestruction: close()
}
