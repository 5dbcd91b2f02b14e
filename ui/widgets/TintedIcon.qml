import QtQuick

// An image drawn in one solid colour, keeping its alpha.
Item {
    id: root

    property url source: ""
    property color tint: "#ffffff"
    property int fill_mode: Image.Stretch

    readonly property bool has_image: image.implicitWidth > 0

    Image {
        id: image
        anchors.fill: parent
        source: root.source
        fillMode: root.fill_mode
        sourceSize.width: Math.max(1, Math.ceil(root.width * 2))
        sourceSize.height: Math.max(1, Math.ceil(root.height * 2))
        visible: false
        smooth: true
    }

    ShaderEffect {
        visible: image.status === Image.Ready
        width: root.fill_mode === Image.Stretch ? root.width : image.paintedWidth
        height: root.fill_mode === Image.Stretch ? root.height : image.paintedHeight
        anchors.centerIn: parent
        property variant source: image
        property color tint: root.tint
        fragmentShader: "qrc:/qt/qml/Nembra/Ui/shaders/tint.frag.qsb"
    }
}
