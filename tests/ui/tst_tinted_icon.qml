import QtQuick
import QtTest
import Nembra.Ui

// The tint is drawn by whatever renders the window: this runner's offscreen windows use Qt Quick's
// software adaptation, which runs no shaders.
Rectangle {
    width: 200
    height: 100
    color: "#000000"

    TintedIcon { id: icon; width: 40; height: 40 }

    TestCase {
        name: "TintedIcon"
        when: windowShown

        readonly property url half: Qt.resolvedUrl("fixtures/left_half.svg")  // 20 x 10, left half filled

        function check_pixels(samples) {
            const picture = grabImage(icon)
            for (const s of samples) {
                const p = picture.pixel(s[0], s[1])
                const got = [p.r * 255, p.g * 255, p.b * 255]
                for (let i = 0; i < 3; ++i)
                    verify(Math.abs(got[i] - s[2][i]) <= 3,
                           "pixel " + s[0] + "," + s[1] + " is " + got.map(Math.round) + ", not " + s[2])
            }
        }

        function test_drawn_in_the_tint_data() {
            const red = [255, 0, 0], clear = [0, 0, 0]
            return [
                { tag: "stretched", fill: Image.Stretch, tint: "#ff0000",
                  samples: [[10, 20, red], [10, 2, red], [30, 20, clear]] },
                { tag: "aspect kept, centred", fill: Image.PreserveAspectFit, tint: "#ff0000",
                  samples: [[10, 20, red], [10, 4, clear], [10, 36, clear], [30, 20, clear]] },
                { tag: "translucent tint", fill: Image.Stretch, tint: "#80ff0000",
                  samples: [[10, 20, [128, 0, 0]], [30, 20, clear]] },
                { tag: "dark tint", fill: Image.Stretch, tint: "#323232",
                  samples: [[10, 20, [50, 50, 50]], [30, 20, clear]] }
            ]
        }

        function test_drawn_in_the_tint(data) {
            icon.source = half
            icon.fill_mode = data.fill
            icon.tint = data.tint
            tryVerify(() => icon.has_image)
            waitForRendering(icon)
            check_pixels(data.samples)
        }

        function test_new_tint_and_source() {
            icon.fill_mode = Image.Stretch
            icon.tint = "#ff0000"
            icon.source = half
            tryVerify(() => icon.has_image)
            icon.tint = "#00ff00"
            waitForRendering(icon)
            check_pixels([[10, 20, [0, 255, 0]], [30, 20, [0, 0, 0]]])
            icon.source = ""
            tryVerify(() => !icon.has_image)
            waitForRendering(icon)
            check_pixels([[10, 20, [0, 0, 0]]])
        }
    }
}
