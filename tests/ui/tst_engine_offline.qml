import QtQuick
import QtTest

TestCase {
    name: "EngineOffline"

    function test_remote_qml_is_refused() {
        const component = Qt.createComponent("http://127.0.0.1:9/Remote.qml")
        tryCompare(component, "status", Component.Error, 2000)
    }

    function test_remote_image_is_refused() {
        const image = Qt.createQmlObject('import QtQuick; Image { source: "http://127.0.0.1:9/x.png" }', this)
        tryCompare(image, "status", Image.Error, 2000)
        image.destroy()
    }
}
