import QtQuick

// An image drawn in one solid colour, keeping its alpha. The colour is put into the picture when
// it loads (see TintedIconProvider), so it draws the same with or without graphics hardware.
Item {
    id: root

    property url source: ""
    property color tint: "#ffffff"
    property int fill_mode: Image.Stretch

    readonly property bool has_image: image.implicitWidth > 0

    Image {
        id: image
        anchors.fill: parent
        // A relative source resolves against this file, as the Image's own would.
        source: String(root.source) === "" ? ""
                : "image://nv_tint/" + (root.fill_mode === Image.Stretch ? "stretch/" : "keep/")
                  + String(root.tint).substring(1) + "/" + encodeURIComponent(Qt.resolvedUrl(root.source))
        fillMode: root.fill_mode
        sourceSize.width: Math.max(1, Math.ceil(root.width * 2))
        sourceSize.height: Math.max(1, Math.ceil(root.height * 2))
        smooth: true
    }
}
