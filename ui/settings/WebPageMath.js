.pragma library

// The Web page's computations: the port field's rule, the access hint and the viewer link.

const viewer_modes = [{ label: "Big Display", value: 0 }, { label: "Deck Grid", value: 1 }];
const ambrel_roles = [{ label: "Primary", value: 0 }, { label: "Backup", value: 1 }];
const mcp_modes = [{ label: "Disabled", value: 0 }, { label: "Simple", value: 1 }, { label: "Advanced", value: 2 }];

const viewer_mode_help = "**Big Display** \u2014 one large timecode readout for the live deck, plus the next cue.\n\n"
    + "**Deck Grid** \u2014 a grid showing every deck in use (four or six), with elapsed time, remaining time, "
    + "track title and timecode.";

const ambrel_mode_help = "Layout shown to everyone viewing your Ambrel link. Independent of the local Web Viewer Mode.\n\n"
    + viewer_mode_help;

const ambrel_role_help = "For a redundant setup: two rigs publishing to the same Ambrel code.\n\n"
    + "**Primary** \u2014 viewers follow this rig whenever it's sending.\n\n"
    + "**Backup** \u2014 viewers switch to this rig only if the primary goes silent, and back once it returns.\n\n"
    + "With a single rig, leave it on Primary.";

// The bridge ships as nembra_mcp_bridge; that is the name a user must point the client at.
const mcp_help = "Lets an AI assistant work with your cues and setlist. Point your MCP client at the bundled "
    + "`nembra_mcp_bridge` helper.\n\n"
    + "**Simple** \u2014 add cues and setlist tracks, and view existing ones.\n\n"
    + "**Advanced** \u2014 also edit and **delete** cues and setlist tracks. Deletions cannot be undone.";

// A port text the field takes: digits only, at most 65535 (Apply would serve 8080 on any other).
function port_text_ok(text) {
    return text === "" || (/^[0-9]+$/.test(text) && Number(text) <= 65535);
}

// A piece of plain text for rich text, its markup characters as entities.
function html_escape(text) {
    return String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
}

// The address the hint's link opens.
function hint_url(port) {
    return "https://localhost:" + port;
}

const link_colour = "#41bef5";

// The access hint as rich text, the port text shown as typed and never read as markup. (Qt draws
// markdown links in the application palette's colour whatever the Text's linkColor says, so the
// link's colour is set on its text here.)
function access_hint(port) {
    const p = html_escape(port);
    return "Webserver can be accessed at <a href=\"https://localhost:" + p + "\"><span style=\"color:" + link_colour
        + "\">https://localhost:" + p + "</span></a> or <code>https://&lt;your-ip&gt;:" + p + "</code>";
}

// The viewer link of a room code, "" when there is nothing to open.
function viewer_link(code, domain) {
    return code === "" || !domain ? "" : "https://" + code + "." + domain;
}
