#!/usr/bin/python3
"""The "Ableton Link/TCNet" and "Web" pages of the built program, used from outside under Xvfb in
a private network namespace:
1. "," opens Settings; a click on "Ableton Link/TCNet" shows its page, whose texts the
   accessibility bus reads in page order; a screenshot is kept;
2. both switches on, "127.0.0.1 (lo)" picked, "Live" under "L2", Apply: settings.json holds them
   and the routing 1837305; "Reset" and Apply give 1837265;
3. a click on "Web" shows its page, its texts in order with the room code of ambrel_code.txt;
   a screenshot is kept.

  unshare -n -- sh -c 'ip link set lo up; dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1200x24" \
      /usr/bin/python3 settings_link_web_check.py <NembraViewer3> <artefacts>'
"""
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from program_windows_check import (MAIN, Program, accessible_frame, click, click_centre, open_from_main,  # noqa: E402
                                   report, screenshot, set_up, shown_nodes, wait_for, window_geometry)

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


def apply(frame, p):
    before = os.stat(os.path.join(p.config, "settings.json")).st_mtime_ns
    click_centre(box_of(frame, "Apply", "push button"))
    wait_for(lambda: os.stat(os.path.join(p.config, "settings.json")).st_mtime_ns != before, 5)
    time.sleep(0.3)
    return saved(p)


def main():
    program_path, artefacts = sys.argv[1], sys.argv[2]
    os.makedirs(artefacts, exist_ok=True)
    subprocess.run(["dbus-update-activation-environment", "DISPLAY", "XAUTHORITY"], check=True)
    home = tempfile.mkdtemp(prefix="nv_settings_lw_")
    p = Program(program_path, home)
    failures = []
    # No bind address yet: the pick below is what stores 127.0.0.1.
    set_up(p, tcnet_bind_address="")
    p.start()
    try:
        run(os.path.basename(program_path), p, artefacts, failures)
    finally:
        p.stop()
    report(failures, home)


def run(name, p, artefacts, failures):
    main = wait_for(lambda: accessible_frame(name, MAIN), 20)
    if main is None:
        failures.append("no main window on the accessibility bus")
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
    s = apply(frame, p)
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
        s = apply(frame, p)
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


if __name__ == "__main__":
    main()
