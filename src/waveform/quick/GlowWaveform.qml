import QtQuick
import QtQuick.Window
import Nembra.Waveform

// The deck view every window shows, with its glow: the scene goes through a quarter-size
// downsample of its bright parts, the 13-tap blur twice each way and the composite; the loop is
// drawn sharp above. Without glow it is the plain view, loop included. Where the view rasters its
// picture on the CPU (the software scene graph, which runs no shaders) it draws the glow and the
// loop itself and the chain stays off.
Item {
    id: root

    property WaveformBank bank
    property int deck: 0
    property real position: -1
    property bool glow: root.bank !== null && root.bank.glow
    property alias zoom: scene.zoom
    property alias ease: scene.ease
    property alias overlay: scene.overlay
    readonly property alias trackLength: scene.trackLength
    // The scene's window on the track, which the Monitor's cue marks place themselves by.
    readonly property alias viewWindow: scene.viewWindow
    readonly property bool shaderGlow: root.glow && !scene.rastered

    readonly property real pixelRatio: Screen.devicePixelRatio > 0 ? Screen.devicePixelRatio : 1
    readonly property int bloomWidth: Math.max(1, Math.floor(Math.round(root.width * root.pixelRatio) / 4))
    readonly property int bloomHeight: Math.max(1, Math.floor(Math.round(root.height * root.pixelRatio) / 4))

    WaveformView {
        id: scene
        anchors.fill: root
        bank: root.bank
        deck: root.deck
        position: root.position
        loopAbove: root.shaderGlow
    }

    ShaderEffectSource {
        id: sceneTexture
        anchors.fill: root
        // No layer of the scene while nothing takes it.
        sourceItem: root.shaderGlow ? scene : null
        hideSource: root.shaderGlow
        live: true
        smooth: true
        visible: false
        enabled: root.shaderGlow
    }

    // One quarter-size pass of the chain, kept as a texture for the next.
    component Pass: ShaderEffect {
        id: pass
        property int textureWidth: 1
        property int textureHeight: 1
        property bool active: false
        visible: false
        width: pass.textureWidth
        height: pass.textureHeight
        layer.enabled: pass.active
        layer.smooth: true
        layer.textureSize: Qt.size(pass.textureWidth, pass.textureHeight) // qmllint disable
    }

    Pass {
        id: downsample
        textureWidth: root.bloomWidth
        textureHeight: root.bloomHeight
        active: root.shaderGlow
        property variant source: sceneTexture
        fragmentShader: "qrc:/qt/qml/Nembra/Waveform/shaders/bloom_downsample.frag.qsb"
    }
    Pass {
        id: blurH1
        textureWidth: root.bloomWidth
        textureHeight: root.bloomHeight
        active: root.shaderGlow
        property variant source: downsample
        property point direction: Qt.point(1 / root.bloomWidth, 0)
        fragmentShader: "qrc:/qt/qml/Nembra/Waveform/shaders/bloom_blur.frag.qsb"
    }
    Pass {
        id: blurV1
        textureWidth: root.bloomWidth
        textureHeight: root.bloomHeight
        active: root.shaderGlow
        property variant source: blurH1
        property point direction: Qt.point(0, 1 / root.bloomHeight)
        fragmentShader: "qrc:/qt/qml/Nembra/Waveform/shaders/bloom_blur.frag.qsb"
    }
    Pass {
        id: blurH2
        textureWidth: root.bloomWidth
        textureHeight: root.bloomHeight
        active: root.shaderGlow
        property variant source: blurV1
        property point direction: Qt.point(1 / root.bloomWidth, 0)
        fragmentShader: "qrc:/qt/qml/Nembra/Waveform/shaders/bloom_blur.frag.qsb"
    }
    Pass {
        id: blurV2
        textureWidth: root.bloomWidth
        textureHeight: root.bloomHeight
        active: root.shaderGlow
        property variant source: blurH2
        property point direction: Qt.point(0, 1 / root.bloomHeight)
        fragmentShader: "qrc:/qt/qml/Nembra/Waveform/shaders/bloom_blur.frag.qsb"
    }

    ShaderEffect {
        anchors.fill: root
        visible: root.shaderGlow
        property variant scene: sceneTexture
        property variant bloom: blurV2
        fragmentShader: "qrc:/qt/qml/Nembra/Waveform/shaders/bloom_composite.frag.qsb"
    }

    // Made only while the chain runs: otherwise the scene holds the loop.
    Loader {
        id: loopPart
        anchors.fill: root
        active: root.shaderGlow
        sourceComponent: WaveformView {
            part: WaveformView.Loop
        }
    }
    Binding {
        target: loopPart.item
        property: "deck"
        value: root.deck
    }
    Binding {
        target: loopPart.item
        property: "bank"
        value: root.bank
    }
}
