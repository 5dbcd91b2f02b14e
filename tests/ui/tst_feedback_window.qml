import QtQuick
import QtTest
import Nembra.Ui

Item {
    id: top
    width: 500
    height: 400

    Component {
        id: window_component
        FeedbackWindow {}
    }

    // A form over something that takes the wheel it passes on.
    MouseArea {
        id: below
        property int wheels: 0
        anchors.fill: parent
        onWheel: (wheel) => ++wheels
    }
    FeedbackForm {
        id: lone_form
        width: 400
        height: 292
    }

    TestCase {
        name: "FeedbackWindow"
        when: windowShown

        property var window: null
        property var submitted: []
        property int closes: 0
        property int launches: 0

        function init() {
            submitted = []
            closes = 0
            launches = 0
            window = window_component.createObject(top)
            window.submit_feedback.connect((m, e) => submitted.push([m, e]))
            window.close_window.connect(() => ++closes)
            window.launch_support_client.connect(() => ++launches)
            window.show()
            tryVerify(() => window.visible)
        }

        function cleanup() {
            window.destroy()
            window = null
        }

        function form() {
            return findChild(window.contentItem, "feedback_form")
        }

        function fill(message, email) {
            findChild(form(), "message_input").text = message
            findChild(form(), "email_input").text = email
        }

        function submit_button() {
            return findChild(form(), "submit_button")
        }

        function test_fixed_size_and_layout() {
            compare([window.minimumWidth, window.maximumWidth, window.minimumHeight, window.maximumHeight],
                    [400, 400, 350, 350])
            compare(form().height, 292)
            const support = findChild(window.contentItem, "support_button")
            compare(support.y, 310)
            mouseClick(support)
            mouseClick(support)
            compare(launches, 2)
            compare(submitted, [])
        }

        function test_valid_submit_flashes_and_closes_once() {
            fill(" great show ", "dj@example.org")
            const started = Date.now()
            mouseClick(submit_button())
            compare(submitted, [[" great show ", "dj@example.org"]])
            compare(findChild(form(), "message_input").text, "")
            compare(findChild(form(), "email_input").text, "")
            compare(String(submit_button().background), "#00ff64")
            // A second click at once: the form is empty, so it sends nothing and times nothing.
            mouseClick(submit_button())
            compare(submitted.length, 1)
            tryVerify(() => !form().just_sent, 2000)
            const flash = Date.now() - started
            verify(flash >= 550 && flash < 1200, "flash of " + flash + " ms")
            tryVerify(() => String(submit_button().background) === "#464646", 1500)
            compare(closes, 0)
            tryVerify(() => closes === 1, 3000)
            const closed = Date.now() - started
            verify(closed >= 1950 && closed < 2800, "closed after " + closed + " ms")
            wait(300)
            compare(closes, 1)
        }

        function test_invalid_submit_stays_data() {
            return [
                { tag: "empty", message: "", email: "", why: "Write a message first." },
                { tag: "blank message", message: " \t ", email: "dj@example.org", why: "Write a message first." },
                { tag: "email without @", message: "hi", email: "dj.example.org", why: "The email needs an @." }
            ]
        }

        function test_invalid_submit_stays(data) {
            fill(data.message, data.email)
            mouseClick(submit_button())
            compare(submitted, [])
            compare(findChild(form(), "message_input").text, data.message)
            compare(findChild(form(), "email_input").text, data.email)
            compare(findChild(form(), "problem_text").text, data.why)
            verify(!form().just_sent)
            wait(2200)
            compare(closes, 0)
            verify(window.visible)
            findChild(form(), "email_input").text += "@"
            compare(findChild(form(), "problem_text").text, "", "an edit clears the reason")
        }

        function test_return_breaks_the_message_line() {
            const input = findChild(form(), "message_input")
            window.requestActivate()
            tryVerify(() => window.active)
            mouseClick(input)
            tryVerify(() => input.activeFocus)
            input.text = "a"
            input.cursorPosition = 1
            keyClick(Qt.Key_Return)
            keyClick("b")
            compare(input.text, "a\nb")
            compare(submitted, [])
        }

        // A long message scrolls by the shared bar: a wheel notch moves the desktop's lines of its
        // text, up and down within it, and the bar follows; a message that fits lets the wheel go on.
        function test_wheel_scrolls_a_long_message() {
            const input = findChild(lone_form, "message_input")
            const view = findChild(lone_form, "message_view")
            const bar = findChild(lone_form, "message_bar")
            input.text = "short"
            below.wheels = 0
            mouseWheel(view, 100, 50, 0, -120)
            compare(view.contentY, 0)
            compare(below.wheels, 1)
            input.text = Array.from({ length: 40 }, (_, i) => "line " + i).join("\n")
            input.cursorPosition = 0
            verify(view.contentHeight > view.height)
            const notch = Qt.styleHints.wheelScrollLines * bar.line
            verify(bar.line >= 15 && bar.line < 30, "a line of 15 px text: " + bar.line)
            mouseWheel(view, 100, 50, 0, -120)
            compare(view.contentY, notch)
            compare(bar.scroll_offset, -notch)
            mouseWheel(view, 100, 50, 0, 120)
            compare(view.contentY, 0)
            for (let i = 0; i < 40; ++i)
                mouseWheel(view, 100, 50, 0, -120)
            compare(view.contentY, view.contentHeight - view.height)
            compare(below.wheels, 1)
            // A drag selects text and scrolls nothing.
            view.contentY = 0
            mouseDrag(view, 100, 80, 0, -60)
            compare(view.contentY, 0)
            input.text = ""
        }
    }
}
