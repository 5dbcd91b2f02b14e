#!/usr/bin/python3
"""The "Ableton Link/TCNet" and "Web" pages of the built program, used from outside under Xvfb in
a private network namespace:
1. "," opens Settings; a click on "Ableton Link/TCNet" shows its page, whose texts the
   accessibility bus reads in page order; a screenshot is kept;
2. both switches on, "127.0.0.1 (lo)" picked, "Live" under "L2", Apply: settings.json holds them
   and the routing 1837305; "Reset" and Apply give 1837265; tshark on lo sees TCNet to
   127.0.0.1:60001 and Link on UDP 20808 only after the first Apply;
3. a click on "Web" shows its page, its texts in order with the room code of ambrel_code.txt;
   a screenshot is kept;
4. the server switched on by a click, then the window closed as a window manager asks
   (WM_DELETE_WINDOW): settings.json holds the server on, and "," shows the window again with the
   switch checked on the accessibility bus;
5. 18443 typed, "Deck Grid", MCP "Advanced", Apply: settings.json holds them, HTTPS on
   127.0.0.1:18443 answers, a WebSocket client on /ws (python3-websockets) gets mode 1
   (python3-msgpack) and nembra_mcp_bridge relays an answered initialize;
6. "Regenerate Code" writes a new 8-digit ambrel_code.txt, shown at once, settings.json untouched;
7. the hint's link runs the xdg-open first on PATH (a fake that records its argument and sleeps
   5 s) with https://localhost:18443, and an Apply clicked right after reaches settings.json
   within a second.

Link leaves only through an interface with an address outside 127/8, so lo gets a second one.
  unshare -n -- sh -c 'ip link set lo up; ip link set lo multicast on; ip route add 224.0.0.0/4 dev lo; \
      ip addr add 10.77.8.1/24 dev lo; dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1200x24" \
      /usr/bin/python3 settings_link_web_check.py <NembraViewer3> <nembra_mcp_bridge> <artefacts>'
"""
import json
import os
import re
import select
import ssl
import stat
import subprocess
import sys
import time
import urllib.request

import msgpack

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from program_windows_check import (accessible_frame, click, click_centre, click_until,  # noqa: E402
                                   close_by_window_manager, main_on_bus, new_session, open_from_main, report,
                                   screenshot, set_up, shown_nodes, type_text, viewable, wait_for, window_geometry)

WS_PEER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "web", "net", "ws_peer.py")
WEB_PORT = 18443
LINK_COLOUR = (0x41, 0xbe, 0xf5)
# Records its argument, then waits as an opener that waits for the browser does.
FAKE_OPENER = "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$(dirname \"$0\")/opened\"\nsleep 5\n"

TITLE = "Settings"
OPEN = ("key", 0x2c)
LINK_TEXTS = ["Enable Ableton Link", "Enable TCNet (Resolume)", "TCNet Bind Address", "TCNet Routing", "Reset",
              "L1", "L2", "L3", "L4", "A", "B", "M", "Deck 1", "Deck 2", "Deck 3", "Deck 4", "Live"]
WEB_TEXTS = ["Enable Webserver", "Webserver Port", "Web Viewer Mode", "Webserver can be accessed at https://localhost:8080"
             " or https://<your-ip>:8080", "Enable Ambrel", "Ambrel Mode", "Ambrel Role", "Regenerate Code", "MCP Server"]


def names_in_order(frame):
    out = []

    def walk(node):
        for child in node:
            if child is None:
                continue
            if child.name:
                out.append(child.name)
            walk(child)

    walk(frame)
    return out


def in_order(names, wanted):
    """The wanted names appear in this order among the names, others allowed between them."""
    i = 0
    for n in names:
        if i < len(wanted) and n == wanted[i]:
            i += 1
    return i == len(wanted)


def box_of(frame, name, role=None):
    found = [(n, b) for r in ((role,) if role else ("label", "check box", "push button", "page tab", "static"))
             for n, b in shown_nodes(frame, r, lambda x: x == name)]
    return found[0][1] if found else None


def saved(p):
    with open(os.path.join(p.config, "settings.json"), encoding="utf-8") as f:
        return json.load(f)


def settings_mtime(p):
    return os.stat(os.path.join(p.config, "settings.json")).st_mtime_ns


def apply(frame, p, seconds=5):
    """Clicks Apply; settings.json once rewritten, or None when it was not within `seconds`."""
    before = settings_mtime(p)
    click_centre(box_of(frame, "Apply", "push button"))
    if not wait_for(lambda: settings_mtime(p) != before, seconds):
        return None
    time.sleep(0.3)
    return saved(p)


def start_capture(path):
    """tshark on lo for TCNet's time port and Link's discovery port, once it writes the file."""
    proc = subprocess.Popen(["tshark", "-i", "lo", "-f", "udp port 60001 or udp port 20808", "-w", path, "-q"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for(lambda: os.path.exists(path) and os.path.getsize(path) > 0, 20)
    time.sleep(1)
    return proc


def captured(path):
    """(epoch, destination address, destination port) of each captured datagram."""
    out = subprocess.run(["tshark", "-r", path, "-T", "fields", "-E", "separator=,", "-e", "frame.time_epoch",
                          "-e", "ip.dst", "-e", "udp.dstport"], capture_output=True, text=True).stdout
    rows = []
    for line in out.splitlines():
        t, dst, port = line.split(",")
        if port:
            rows.append((float(t), dst, int(port)))
    return rows


def check_capture(rows, applied, failures):
    if applied is None:
        failures.append("no Apply to measure the capture against")
        return
    before = [r for r in rows if r[0] < applied]
    tcnet = [r for r in rows if r[0] >= applied and r[1:] == ("127.0.0.1", 60001)]
    link = [r for r in rows if r[0] >= applied and r[2] == 20808]
    print("capture: %d datagrams before Apply, %d TCNet to 127.0.0.1:60001 and %d Link on 20808 after" % (
        len(before), len(tcnet), len(link)))
    if before:
        failures.append("before Apply lo carried %r" % before[:5])
    if not tcnet:
        failures.append("after Apply no TCNet datagram went to 127.0.0.1:60001")
    if not link:
        failures.append("after Apply no Link datagram went to UDP 20808")


def fake_opener(home):
    """A folder put first on PATH holding an xdg-open that records what it is asked to open."""
    folder = os.path.join(home, "bin")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "xdg-open")
    with open(path, "w") as f:
        f.write(FAKE_OPENER)
    os.chmod(path, stat.S_IRWXU)
    os.environ["PATH"] = folder + ":" + os.environ.get("PATH", "/usr/bin:/bin")
    return os.path.join(folder, "opened")


def private_runtime_dir(home):
    """The program's MCP socket and the bridge meet in this folder."""
    folder = os.path.join(home, "run")
    os.makedirs(folder, mode=0o700, exist_ok=True)
    os.environ["XDG_RUNTIME_DIR"] = folder


def main():
    program_path, bridge, artefacts = sys.argv[1], sys.argv[2], sys.argv[3]
    p, home = new_session(program_path, artefacts, "nv_settings_lw_")
    failures = []
    opened = fake_opener(home)
    private_runtime_dir(home)
    # No bind address yet: the pick below is what stores 127.0.0.1. Everything the pages switch on
    # starts off.
    set_up(p, tcnet_bind_address="", tcnet_enabled=False, ableton_link_enabled=False, webserver_enabled=False,
           webviewer_mode=0, mcp_mode=0)
    pcap = os.path.join(home, "lo.pcap")
    tshark = start_capture(pcap)
    p.start()
    applied = {}
    try:
        run(os.path.basename(program_path), p, artefacts, failures, applied, bridge, opened)
    finally:
        p.stop()
        tshark.terminate()
        tshark.wait(timeout=20)
    check_capture(captured(pcap), applied.get("link"), failures)
    report(failures, home)


def run(name, p, artefacts, failures, applied, bridge, opened):
    main = main_on_bus(name, failures)
    if main is None:
        return
    open_from_main(main, OPEN)
    if not wait_for(lambda: (lambda g: g if g and g[4] == "IsViewable" else None)(window_geometry(TITLE)), 10):
        failures.append("\",\" does not show the Settings window")
        return
    frame = wait_for(lambda: accessible_frame(name, TITLE), 10)
    tab = wait_for(lambda: box_of(frame, "Ableton Link/TCNet", "page tab"), 10)
    if not tab:
        failures.append("no \"Ableton Link/TCNet\" tab on the bus")
        return

    # 1. The Link/TCNet page and its texts in order.
    click_centre(tab)
    if not wait_for(lambda: in_order(names_in_order(frame), LINK_TEXTS), 5):
        failures.append("the Link/TCNet page reads %r" % names_in_order(frame))
    time.sleep(0.5)
    screenshot(TITLE, os.path.join(artefacts, "settings_link_tcnet.png"))

    # 2. Switches, the loopback address, "Live" under "L2", Apply; then "Reset" and Apply.
    for caption in ("Enable Ableton Link", "Enable TCNet (Resolume)"):
        box = box_of(frame, caption, "check box")
        if box:
            click_centre(box)
        else:
            failures.append("no %r switch on the bus" % caption)
    label = box_of(frame, "TCNet Bind Address", "label")
    if label:
        # The field lies 10 below its label; its list's first row opens just below the field.
        field_y = label[1] + label[3] + 10
        click(label[0] + 40, field_y + 15)
        time.sleep(0.5)
        click(label[0] + 40, field_y + 45)
        time.sleep(0.3)
    else:
        failures.append("no \"TCNet Bind Address\" on the bus")
    live, reset = box_of(frame, "Live", "label"), box_of(frame, "Reset", "label")
    if live and reset:
        left = live[0] - 8
        width = reset[0] + reset[2] - left
        pitch = (width - 90) / 7
        click(left + 4 + 82 + pitch + pitch / 2, live[1] + live[3] // 2)
    time.sleep(0.3)
    applied["link"] = time.time()
    s = apply(frame, p) or {}
    print("after Apply: link %r tcnet %r bind %r routing %r" % (s.get("ableton_link_enabled"), s.get("tcnet_enabled"),
                                                                 s.get("tcnet_bind_address"), s.get("tcnet_routing")))
    want = {"ableton_link_enabled": True, "tcnet_enabled": True, "tcnet_bind_address": "127.0.0.1",
            "tcnet_routing": 1837305}
    for k, v in want.items():
        if s.get(k) != v:
            failures.append("settings.json holds %s %r, not %r" % (k, s.get(k), v))
    screenshot(TITLE, os.path.join(artefacts, "settings_link_tcnet_applied.png"))
    if reset:
        click_centre(reset)
        time.sleep(0.3)
        s = apply(frame, p) or {}
        if s.get("tcnet_routing") != 1837265:
            failures.append("after Reset and Apply the routing is %r" % s.get("tcnet_routing"))

    # 3. The Web page, with the saved room code.
    click_centre(box_of(frame, "Web", "page tab"))
    with open(os.path.join(p.config, "ambrel_code.txt"), encoding="utf-8") as f:
        code = f.read().strip()
    wanted = WEB_TEXTS[:7] + [code] + WEB_TEXTS[7:]
    if not wait_for(lambda: in_order(names_in_order(frame), wanted), 5):
        failures.append("the Web page reads %r, not %r in order" % (names_in_order(frame), wanted))
    time.sleep(0.5)
    screenshot(TITLE, os.path.join(artefacts, "settings_web.png"))

    frame = close_keeps_the_server_on(name, main, frame, p, failures)
    if frame is None:
        return
    if web_served(frame, p, failures):
        check_services(bridge, failures)
    regenerate(frame, p, code, artefacts, failures)
    open_hint_then_apply(frame, p, opened, artefacts, failures)


def server_switch(frame):
    """The "Enable Webserver" check box and its extents, or None."""
    found = shown_nodes(frame, "check box", lambda n: n == "Enable Webserver")
    return found[0] if found else None


def switched_on(node):
    import pyatspi

    return node.getState().contains(pyatspi.STATE_CHECKED)


def close_keeps_the_server_on(name, main, frame, p, failures):
    """4. The server switched on and the window closed without Apply: the close saves the switch and
    the window opened again shows it on. Returns the Settings window on the bus, or None."""
    switch = server_switch(frame)
    if not switch:
        failures.append("no \"Enable Webserver\" switch on the bus")
        return None
    if not click_until(switch[1], lambda: switched_on(switch[0])):
        failures.append("a click leaves \"Enable Webserver\" unchecked")
    before = settings_mtime(p)
    closed = close_by_window_manager(TITLE)
    if closed is None:
        failures.append("the Settings window takes no WM_DELETE_WINDOW")
        return None
    if not closed:
        failures.append("WM_DELETE_WINDOW did not hide the Settings window")
        return None
    if not wait_for(lambda: settings_mtime(p) != before, 5):
        failures.append("closing the Settings window did not write settings.json")
    time.sleep(0.3)
    kept = saved(p).get("webserver_enabled")
    print("after close: webserver_enabled %r" % kept)
    if kept is not True:
        failures.append("closing with the server switched on saved webserver_enabled %r" % kept)
    open_from_main(main, OPEN)
    if not viewable(TITLE):
        failures.append("\",\" does not show the Settings window again")
        return None
    frame = wait_for(lambda: accessible_frame(name, TITLE), 10)
    if frame is None:
        failures.append("the Settings window opened again is not on the bus")
        return None
    if not server_switch(frame):
        click_centre(box_of(frame, "Web", "page tab"))
    switch = wait_for(lambda: server_switch(frame), 5)
    if not switch or not switched_on(switch[0]):
        failures.append("the Settings window opened again shows \"Enable Webserver\" off")
    return frame


def web_served(frame, p, failures):
    """5. Server on, 18443, "Deck Grid" and MCP "Advanced" applied; True once they are stored."""
    switch = server_switch(frame)
    if not switch:
        failures.append("no \"Enable Webserver\" switch on the bus")
        return False
    # Already on from the close above, unless that failed.
    if not switched_on(switch[0]) and not click_until(switch[1], lambda: switched_on(switch[0])):
        failures.append("a click leaves \"Enable Webserver\" unchecked")
    port = wait_for(lambda: next(iter(shown_nodes(frame, "text", lambda n: n == "Webserver Port")), None), 5)
    if not port:
        failures.append("no \"Webserver Port\" field on the bus")
        return False
    held = type_text(port, str(WEB_PORT))
    if held != str(WEB_PORT):
        failures.append("the port field holds %r after typing" % held)
    # "Deck Grid" is offered for the viewer and for Ambrel: the viewer's row is the upper one.
    grids = sorted(shown_nodes(frame, "push button", lambda n: n == "Deck Grid"), key=lambda nb: nb[1][1])
    advanced = shown_nodes(frame, "push button", lambda n: n == "Advanced")
    if not grids or not advanced:
        failures.append("no \"Deck Grid\" or \"Advanced\" option on the bus")
        return False
    click_centre(grids[0][1])
    click_centre(advanced[0][1])
    time.sleep(0.3)
    s = apply(frame, p) or {}
    got = {k: s.get(k) for k in ("webserver_enabled", "webserver_port", "webviewer_mode", "mcp_mode")}
    print("after Apply: %r" % got)
    want = {"webserver_enabled": True, "webserver_port": WEB_PORT, "webviewer_mode": 1, "mcp_mode": 2}
    if got != want:
        failures.append("settings.json holds %r, not %r" % (got, want))
        return False
    return True


def check_services(bridge, failures):
    """HTTPS and /ws on 127.0.0.1:18443 and the MCP server through the bridge."""
    tls = ssl.create_default_context()
    tls.check_hostname = False
    tls.verify_mode = ssl.CERT_NONE  # the server's certificate is its own

    def page():
        try:
            with urllib.request.urlopen("https://127.0.0.1:%d/" % WEB_PORT, context=tls, timeout=5) as r:
                return r.status
        except OSError:
            return None

    status = wait_for(page, 10)
    print("HTTPS GET / answered %r" % status)
    if status != 200:
        failures.append("HTTPS on 127.0.0.1:%d answers %r" % (WEB_PORT, status))

    out = subprocess.run(["/usr/bin/python3", WS_PEER, str(WEB_PORT), "frames", "0"], capture_output=True,
                         text=True, timeout=30).stdout
    first = next((line.split()[1] for line in out.splitlines() if line.startswith("first ")), None)
    mode = None
    if first:
        packet = msgpack.unpackb(bytes.fromhex(first), raw=False)
        mode = (packet.get("Type"), msgpack.unpackb(packet.get("Data"), raw=False))
    print("/ws first frame: %r" % (mode,))
    if mode != ("mode", {"mode": 1}):
        failures.append("/ws sent %r first, not mode 1 (%s)" % (mode, out.strip()))

    request = {"jsonrpc": "2.0", "id": 1, "method": "initialize",
               "params": {"protocolVersion": "2025-06-18", "capabilities": {},
                          "clientInfo": {"name": "settings-check", "version": "1"}}}
    answer_text = first_line([bridge], json.dumps(request) + "\n", 10)
    try:
        answer = json.loads(answer_text)
    except ValueError:
        answer = None
    result = (answer or {}).get("result", {})
    print("bridge: initialize answered by %r, %r" % (result.get("serverInfo", {}).get("name"),
                                                      result.get("instructions", "")[:40]))
    if (answer or {}).get("id") != 1 or not result.get("instructions", "").startswith("Nembra Viewer (Advanced mode)"):
        failures.append("the bridge relayed %r for initialize" % answer_text[:500])


def first_line(command, text, seconds):
    """The first line a program prints after it is sent this text, "" when none came in time; the
    program is ended after (the bridge stays connected until the server goes)."""
    proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        proc.stdin.write(text.encode())
        proc.stdin.flush()
        ready, _, _ = select.select([proc.stdout], [], [], seconds)
        return proc.stdout.readline().decode(errors="replace") if ready else ""
    finally:
        proc.kill()
        proc.wait()


def regenerate(frame, p, old, artefacts, failures):
    """6. A new 8-digit room code in ambrel_code.txt and on the page; settings.json untouched."""
    path = os.path.join(p.config, "ambrel_code.txt")
    with open(os.path.join(p.config, "settings.json"), "rb") as f:
        settings_before = f.read()
    mtime = settings_mtime(p)
    button = box_of(frame, "Regenerate Code")
    if not button:
        failures.append("no \"Regenerate Code\" on the bus")
        return

    def new_code():
        with open(path, encoding="utf-8") as f:
            code = f.read().strip()
        return code if code != old else None

    click_centre(button)
    code = wait_for(new_code, 5)
    print("room code %s -> %s" % (old, code))
    if not code or not re.fullmatch(r"\d{8}", code):
        failures.append("ambrel_code.txt holds %r after Regenerate Code" % code)
        return
    if not wait_for(lambda: box_of(frame, code, "label"), 2):
        failures.append("the page does not show the new code %s" % code)
    with open(os.path.join(p.config, "settings.json"), "rb") as f:
        if f.read() != settings_before or settings_mtime(p) != mtime:
            failures.append("Regenerate Code rewrote settings.json")
    screenshot(TITLE, os.path.join(artefacts, "settings_web_regenerated.png"))


def link_point(frame, hint_name, artefacts):
    """The centre of the hint's link: its pixels drawn in the link colour, in a screenshot."""
    hint = box_of(frame, hint_name, "label")
    if not hint:
        return None
    window = window_geometry(TITLE)
    image = screenshot(TITLE, os.path.join(artefacts, "settings_web_hint.png"))
    x0, y0 = hint[0] - window[0], hint[1] - window[1]
    xs, ys = [], []
    for y in range(y0, y0 + hint[3]):
        for x in range(x0, x0 + hint[2]):
            if image.getpixel((x, y)) == LINK_COLOUR:
                xs.append(x)
                ys.append(y)
    if not xs:
        return None
    return (window[0] + (min(xs) + max(xs)) // 2, window[1] + (min(ys) + max(ys)) // 2)


def open_hint_then_apply(frame, p, opened, artefacts, failures):
    """7. The hint's link opens through xdg-open, which takes 5 s; an Apply right after still saves."""
    name = "Webserver can be accessed at https://localhost:%d or https://<your-ip>:%d" % (WEB_PORT, WEB_PORT)
    at = link_point(frame, name, artefacts)
    if not at:
        failures.append("no link drawn in the hint %r" % name)
        return
    click(*at)
    start = time.time()
    s = apply(frame, p, seconds=1)
    took = time.time() - start
    print("Apply after the link click saved in %.2f s" % took)
    if s is None:
        failures.append("an Apply clicked after the link did not reach settings.json within 1 s")
    got = wait_for(lambda: open(opened).read() if os.path.exists(opened) else None, 5)
    print("xdg-open was asked for %r" % got)
    if got != "https://localhost:%d\n" % WEB_PORT:
        failures.append("xdg-open was asked for %r" % got)


if __name__ == "__main__":
    main()
