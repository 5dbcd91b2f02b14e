import QtQuick
import QtTest
import Nembra.Ui
import "../../ui/settings/LinkTcnetMath.js" as LinkTcnetMath
import "../../ui/settings/WebPageMath.js" as WebPageMath
import "../../ui/settings/SettingsMath.js" as SettingsMath

Item {
    id: top
    width: 1000
    height: 800

    QtObject {
        id: fake_bridge
        property var opened: []
        property int regenerated: 0
        function apply_settings() {}
        function open_url(url) { opened = opened.concat([url]) }
        function regenerate_code() { regenerated += 1 }
    }

    Component {
        id: window_component
        SettingsWindow {}
    }

    Item {
        width: 624
        height: 504
        SettingsShell {
            id: shell
            anchors.fill: parent
            bridge: fake_bridge
            animate: false
            interface_labels: ["10.0.0.5 (Ethernet)", "127.0.0.1 (Loopback)"]
            interface_addresses: ["10.0.0.5", "127.0.0.1"]
            room_code: "12345678"
            viewer_domain: "view.example"
        }
    }

    TestCase {
        name: "SettingsLinkWeb"
        when: windowShown

        function base_form() {
            return {
                ableton_link_enabled: false, tcnet_enabled: false, tcnet_bind_address: "10.0.0.5",
                tcnet_bind_address_index: 0, tcnet_routing: LinkTcnetMath.default_routing, deck_count: 4,
                webserver_enabled: false, webserver_port: "8080", webviewer_mode: 0, ambrel_enabled: false,
                ambrel_mode: 0, ambrel_role: 0, mcp_mode: 0
            }
        }

        function open_page(page, form) {
            shell.current_page = -1
            shell.form = form
            shell.form_loaded = false
            shell.current_page = page
            wait(0)
            shell.modified = false
            waitForRendering(shell)
            return shell.page_item
        }

        // The fields that differ between two forms.
        function changed_fields(a, b) {
            return Object.keys(b).filter(k => a[k] !== b[k]).sort()
        }

        function init() {
            fake_bridge.opened = []
            fake_bridge.regenerated = 0
            shell.room_code = "12345678"
            shell.viewer_domain = "view.example"
        }

        // ---- routing word ----
        function test_toggle_layer_source_data() {
            return [
                { tag: "lit Deck 1 under L1 empties L1", routing: 1837265, k: 0, s: 1, want: 1837264 },
                { tag: "Deck 1 under L1 again restores", routing: 1837264, k: 0, s: 1, want: 1837265 },
                { tag: "Live under L2 adds 40", routing: 1837265, k: 1, s: 7, want: 1837305 },
                { tag: "Live under A adds 7*8^4", routing: 1837265, k: 4, s: 7, want: 1837265 + 7 * 4096 },
                { tag: "deck 5 without a row is replaced", routing: 1837265 + 5 * 4096, k: 4, s: 2,
                  want: 1837265 + 2 * 4096 },
                { tag: "bits 21-31 kept", routing: (0xFFE00000 | 1837265) | 0, k: 6, s: 7,
                  want: (0xFFE00000 | (1837265 - 7 * 262144)) | 0 },
            ]
        }
        function test_toggle_layer_source(row) {
            compare(LinkTcnetMath.toggle_layer_source(row.routing, row.k, row.s), row.want)
        }

        function test_rows_data() {
            return [
                { tag: "4 decks", n: 4, want: ["Deck 1", "Deck 2", "Deck 3", "Deck 4", "Live"], h: 212 },
                { tag: "6 decks", n: 6, want: ["Deck 1", "Deck 2", "Deck 3", "Deck 4", "Deck 5", "Deck 6", "Live"],
                  h: 280 },
                { tag: "0 decks", n: 0, want: ["Live"], h: 76 },
                { tag: "7 held to 6", n: 7, want: ["Deck 1", "Deck 2", "Deck 3", "Deck 4", "Deck 5", "Deck 6", "Live"],
                  h: 280 },
            ]
        }
        function test_rows(row) {
            compare(LinkTcnetMath.routing_rows(row.n).map(r => r.label), row.want)
            compare(LinkTcnetMath.grid_height(row.n), row.h)
        }

        function lit(page) {
            const out = []
            const rows = LinkTcnetMath.routing_rows(shell.form.deck_count)
            for (const r of rows)
                for (let k = 0; k < 7; ++k)
                    if (findChild(findChild(page, "row_" + r.label), "cell_" + k).selected)
                        out.push(LinkTcnetMath.layers[k] + ":" + r.label)
            return out.sort()
        }

        function test_grid_clicks_write_only_the_routing_and_reset_restores() {
            const before = base_form()
            const page = open_page(5, before)
            compare(lit(page), ["L1:Deck 1", "L2:Deck 2", "L3:Deck 3", "L4:Deck 4", "M:Live"])
            mouseClick(findChild(findChild(page, "row_Live"), "cell_1"))
            compare(shell.form.tcnet_routing, 1837305)
            compare(changed_fields(before, shell.form), ["tcnet_routing"])
            compare(lit(page), ["L1:Deck 1", "L2:Live", "L3:Deck 3", "L4:Deck 4", "M:Live"])
            mouseClick(findChild(page, "reset"))
            compare(shell.form.tcnet_routing, 1837265)
            compare(lit(page), ["L1:Deck 1", "L2:Deck 2", "L3:Deck 3", "L4:Deck 4", "M:Live"])
        }

        function test_switches_write_only_their_field_data() {
            return [
                { tag: "Link", page: 5, name: "link_toggle", field: "ableton_link_enabled" },
                { tag: "TCNet", page: 5, name: "tcnet_toggle", field: "tcnet_enabled" },
                { tag: "Webserver", page: 7, name: "webserver_enabled", field: "webserver_enabled" },
                { tag: "Ambrel", page: 7, name: "ambrel_enabled", field: "ambrel_enabled" },
            ]
        }
        function test_switches_write_only_their_field(row) {
            const before = base_form()
            const page = open_page(row.page, before)
            const toggle = findChild(page, row.name)
            mouseClick(toggle)
            compare(changed_fields(before, shell.form), [row.field])
            compare(toggle.is_on, true)
            mouseClick(toggle)
            compare(shell.form[row.field], false)
            compare(toggle.is_on, false)
        }

        // ---- bind address ----
        function test_bind_address_data() {
            return [
                { tag: "empty", address: "", want: "Not set" },
                { tag: "gone interface kept", address: "10.0.0.9", want: "10.0.0.9 (not found)" },
                { tag: "present", address: "10.0.0.5", want: "10.0.0.5 (Ethernet)" },
            ]
        }
        function test_bind_address(row) {
            const form = base_form()
            form.tcnet_bind_address = row.address
            const page = open_page(5, form)
            compare(findChild(page, "bind_address").shown_text, row.want)
            compare(shell.form.tcnet_bind_address, row.address)
        }

        function test_a_pick_writes_the_bare_address_and_shows_after_reentering() {
            const before = base_form()
            let page = open_page(5, before)
            const dropdown = findChild(page, "bind_address")
            dropdown.choose(1)
            compare(shell.form.tcnet_bind_address, "127.0.0.1")
            compare(changed_fields(before, shell.form), ["tcnet_bind_address"])
            compare(dropdown.shown_text, "127.0.0.1 (Loopback)")
            shell.current_page = 7
            shell.current_page = 5
            wait(0)
            compare(findChild(shell.page_item, "bind_address").shown_text, "127.0.0.1 (Loopback)")
            findChild(shell.page_item, "bind_address").choose(5)
            compare(shell.form.tcnet_bind_address, "127.0.0.1")
        }

        // ---- port ----
        function test_port_typing_data() {
            return [
                { tag: "letter refused", start: "80", typed: "a", want: "80" },
                { tag: "above 65535 refused", start: "9999", typed: "9", want: "9999" },
                { tag: "leading zeros kept", start: "0008", typed: "0", want: "00080" },
                { tag: "65535 taken", start: "6553", typed: "5", want: "65535" },
            ]
        }
        function test_port_typing(row) {
            const form = base_form()
            form.webserver_port = row.start
            const page = open_page(7, form)
            const field = findChild(page, "webserver_port")
            field.forceActiveFocus()
            field.cursorPosition = field.text.length
            keyClick(row.typed)
            compare(field.text, row.want)
            compare(shell.form.webserver_port, row.want)
            compare(findChild(page, "access_hint").text, WebPageMath.access_hint(row.want))
        }

        function test_port_cleared_and_pasted() {
            const before = base_form()
            const page = open_page(7, before)
            const field = findChild(page, "webserver_port")
            field.forceActiveFocus()
            field.selectAll()
            field.insert(field.selectionStart, "80a")
            compare(field.text, "8080")
            field.clear()
            compare(shell.form.webserver_port, "")
            compare(changed_fields(before, shell.form), ["webserver_port"])
        }

        function test_access_hint_and_its_link() {
            compare(WebPageMath.html_escape("<a href=\"x\">&amp;"), "&lt;a href=&quot;x&quot;&gt;&amp;amp;")
            const page = open_page(7, base_form())
            const hint = findChild(page, "access_hint")
            // Read as the user sees it: markup in the port text would stay text.
            verify(hint.text.indexOf(">https://localhost:8080</span></a> or <code>https://&lt;your-ip&gt;:8080</code>") > 0)
            // The link in its colour (Qt's markdown drew it #0000ff whatever linkColor said).
            const image = grabImage(hint)
            let link = 0
            for (let x = 0; x < image.width; ++x)
                for (let y = 0; y < image.height; ++y)
                    if (Qt.colorEqual(image.pixel(x, y), WebPageMath.link_colour))
                        ++link
            verify(link > 20, link + " pixels in the link colour")
            hint.linkActivated("https://localhost:8080")
            compare(fake_bridge.opened, ["https://localhost:8080"])
        }

        // ---- options ----
        function test_options_write_their_field_data() {
            return [
                { tag: "viewer Deck Grid", field: "webviewer_mode", value: 1 },
                { tag: "Ambrel mode", field: "ambrel_mode", value: 1 },
                { tag: "Ambrel role", field: "ambrel_role", value: 1 },
                { tag: "MCP Advanced", field: "mcp_mode", value: 2 },
            ]
        }
        function test_options_write_their_field(row) {
            const before = base_form()
            const page = open_page(7, before)
            findChild(page, row.field).choose(row.value)
            compare(shell.form[row.field], row.value)
            compare(changed_fields(before, shell.form), [row.field])
        }

        function test_values_outside_the_list_light_nothing_and_stay() {
            const form = base_form()
            form.webviewer_mode = 2
            form.mcp_mode = 7
            const page = open_page(7, form)
            for (const name of ["webviewer_mode", "mcp_mode"]) {
                const group = findChild(page, name)
                compare(group.value, form[name])
            }
            compare(shell.form.mcp_mode, 7)
        }

        // ---- room code ----
        function test_room_code_link_data() {
            return [
                { tag: "code and domain", code: "12345678", domain: "view.example", want: ["https://12345678.view.example"] },
                { tag: "empty code opens nothing", code: "", domain: "view.example", want: [] },
                { tag: "no domain opens nothing", code: "12345678", domain: "", want: [] },
            ]
        }
        function test_room_code_link(row) {
            shell.room_code = row.code
            shell.viewer_domain = row.domain
            const page = open_page(7, base_form())
            const code = findChild(page, "room_code")
            compare(code.text, row.code)
            mouseClick(code.parent)
            compare(fake_bridge.opened, row.want)
        }

        function test_regenerate_calls_the_handler_and_leaves_the_form() {
            const before = base_form()
            const page = open_page(7, before)
            const button = findChild(page, "regenerate_code")
            verify(button.width >= button.implicitWidth + 16)
            mouseClick(button)
            compare(fake_bridge.regenerated, 1)
            compare(changed_fields(before, shell.form), [])
            compare(shell.modified, false)
        }

        // ---- fonts follow the window's scale ----
        function test_fonts_data() {
            return [{ tag: "0.7", w: 600, h: 400, label: 12.6, reset: 11 },
                    { tag: "1.2", w: 840, h: 720, label: 21.6, reset: 16.8 }]
        }
        function test_fonts(row) {
            const win = createTemporaryObject(window_component, top, { width: row.w, height: row.h, visible: true })
            win.form = base_form()
            const inner = findChild(win.contentItem, "shell")
            compare(win.ui_scale, row.tag === "0.7" ? 0.7 : 1.2)
            inner.current_page = 5
            wait(0)
            // Pixel sizes are whole pixels.
            compare(findChild(inner.page_item, "routing_caption").font.pixelSize, Math.round(row.label))
            compare(findChild(inner.page_item, "reset").font.pixelSize, Math.round(row.reset))
            inner.current_page = 7
            wait(0)
            compare(findChild(inner.page_item, "access_hint").font.pixelSize, Math.round(Math.max(11, 12 * win.ui_scale)))
        }

        // ---- help ----
        // In a window of the default size: only the label's text opens the help; the longest one
        // wraps and stays inside the window, wherever the pointer rests on the label.
        function test_help_on_the_label_only_and_inside_the_window_data() {
            return [{ tag: "MCP Server", name: "mcp_mode_help" }, { tag: "Ambrel Role", name: "ambrel_role_help" }]
        }
        function test_help_on_the_label_only_and_inside_the_window(row) {
            const win = createTemporaryObject(window_component, top, { width: 640, height: 520, visible: true })
            win.form = base_form()
            const inner = findChild(win.contentItem, "shell")
            inner.current_page = 7
            waitForRendering(win.contentItem)
            const help = findChild(inner.page_item, row.name)
            const label = help.parent
            if (label.width > help.width + 4) {
                mouseMove(label, help.width + 3, label.height / 2)
                wait(800)
                verify(!help.shown, "beside the label's text")
            }
            mouseMove(help, help.width - 2, help.height / 2)
            tryVerify(() => help.shown, 1500)
            const bubble = help.tip.contentItem
            const at = bubble.mapToItem(null, 0, 0)
            verify(at.x >= 0 && at.x + bubble.width <= win.width, "x " + at.x + " + " + bubble.width)
            verify(at.y >= 0 && at.y + bubble.height <= win.height, "y " + at.y + " + " + bubble.height)
            verify(bubble.width <= Math.min(420, win.width - 16), "width " + bubble.width)
            verify(bubble.height > 3 * 18, "wrapped: " + bubble.height)
            mouseMove(inner.page_item, 5, inner.page_item.height - 5)
            tryVerify(() => !help.shown, 500)
        }

        function test_help_opens_after_rest_and_closes_on_leave() {
            const page = open_page(5, base_form())
            const help = findChild(page, "routing_help")
            mouseMove(help, 5, 5)
            wait(300)
            mouseMove(help, 10, 6)
            wait(300)
            verify(!help.shown, "moving restarts the wait")
            tryVerify(() => help.shown, 1000)
            mouseClick(help, 10, 6)
            verify(help.shown, "a click keeps it")
            keyClick(Qt.Key_Escape)
            verify(help.shown, "Escape keeps it")
            verify(help.tip.x + help.tip.width <= page.Window.width + 1 || help.tip.width <= 420)
            mouseMove(page, page.width - 5, page.height - 5)
            tryVerify(() => !help.shown, 500)
            compare(help.width, Math.ceil(findChild(page, "routing_caption").implicitWidth))
        }
    }
}
