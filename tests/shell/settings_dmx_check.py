#!/usr/bin/python3
"""The Settings window's DMX page in the built program, used from outside under Xvfb in a private
network namespace:
1. with `artnet_control_subnet` 20 in settings.json, "," then the "DMX" tab: Subnet shows "20" with
   the Art-Net warning, and Apply stores 15;
2. "Enable Artnet Control" on, Subnet 0, Universe 1, Channel 5 typed, Apply: python's json reads
   them in settings.json;
3. an ArtDmx to 127.0.0.1:6454 with SubUni 0x02 and slot 5 = 3 makes no deck live; with SubUni
   0x01 deck 3's badge turns green in the main window;
4. "600" typed in Channel shows "511" and the Art-Net warning;
5. screenshots at two window sizes (scale 1.0 and 0.7) stay in the artefacts folder.

  unshare -n -- sh -c 'ip link set lo up; dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1200x24" \
      /usr/bin/python3 settings_dmx_check.py <NembraViewer3> <artefacts>'
"""
import json
import os
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from program_windows_check import (MAIN, Program, accessible_frame, badge_pixels, click_centre,  # noqa: E402
                                   field_text, open_from_main, report, screenshot, set_up, type_text,
                                   shown_nodes, wait_for, window_geometry)

TITLE = "Settings"
OPEN = ("key", 0x2c)
ARTNET_WARNING = "Subnet and Universe are 0\u201315; Channel is 0\u2013511, counted from 0."


def art_dmx(sub_uni, slots):
    data = bytes(slots)
    return b"Art-Net\x00" + bytes([0x00, 0x50, 0, 14, 0, 0, sub_uni, 0, len(data) >> 8, len(data) & 0xFF]) + data


def send_art_dmx(sub_uni, deck):
    slots = [0] * 512
    slots[5] = deck
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        for _ in range(5):
            s.sendto(art_dmx(sub_uni, slots), ("127.0.0.1", 6454))
            time.sleep(0.05)


def number_fields(frame):
    """The page's five number fields, top row first, left to right."""
    return sorted(shown_nodes(frame, "text"), key=lambda nb: (nb[1][1], nb[1][0]))


def type_into(node_box, text, tries=3):
    type_text(node_box, text, tries=tries)
    time.sleep(0.3)


def main():
    program_path, artefacts = sys.argv[1], sys.argv[2]
    os.makedirs(artefacts, exist_ok=True)
    subprocess.run(["dbus-update-activation-environment", "DISPLAY", "XAUTHORITY"], check=True)
    home = tempfile.mkdtemp(prefix="nv_settings_dmx_")
    p = Program(program_path, home)
    failures = []
    set_up(p, artnet_control_subnet=20)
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
    settings_path = os.path.join(p.config, "settings.json")

    # 1. The DMX page.
    open_from_main(main, OPEN)
    at = wait_for(lambda: (lambda g: g if g and g[4] == "IsViewable" else None)(window_geometry(TITLE)), 10)
    frame = wait_for(lambda: accessible_frame(name, TITLE), 10) if at else None
    if not frame:
        failures.append("\",\" does not show the Settings window")
        return
    tab = wait_for(lambda: shown_nodes(frame, "page tab", lambda n: n == "DMX"), 10)
    if not tab:
        failures.append("no \"DMX\" tab on the bus")
        return
    click_centre(tab[0][1])
    if not wait_for(lambda: shown_nodes(frame, "label", lambda n: n == "SACN Control"), 5):
        screenshot(TITLE, os.path.join(artefacts, "settings_dmx_page_missing.png"))
        failures.append("no \"SACN Control\" header after the DMX click; labels %r"
                        % [n.name for n, _ in shown_nodes(frame, "label")])
        return
    time.sleep(0.5)
    screenshot(TITLE, os.path.join(artefacts, "settings_dmx_page_1.0.png"))
    fields = number_fields(frame)
    if len(fields) != 5:
        failures.append("the bus lists %d number fields, not 5" % len(fields))
        return
    if field_text(fields[0][0]) != "20" or not shown_nodes(frame, "label", lambda n: n == ARTNET_WARNING):
        failures.append("a stored Subnet 20 shows %r, warning %r" % (field_text(fields[0][0]),
                        bool(shown_nodes(frame, "label", lambda n: n == ARTNET_WARNING))))
    apply = shown_nodes(frame, "push button", lambda n: n == "Apply")
    written_before = os.stat(settings_path).st_mtime_ns
    click_centre(apply[0][1])
    if not wait_for(lambda: os.stat(settings_path).st_mtime_ns != written_before, 5):
        failures.append("Apply does not rewrite settings.json")
    with open(settings_path, encoding="utf-8") as f:
        stored = json.load(f).get("artnet_control_subnet")
    print("a stored Subnet 20 applies as", stored)
    if stored != 15:
        failures.append("a stored Subnet 20 applies as %r, not 15" % stored)

    # 2. Art-Net control on, 0 / 1 / 5, Apply.
    toggle = shown_nodes(frame, "check box", lambda n: n == "Enable Artnet Control")
    if not toggle:
        failures.append("no \"Enable Artnet Control\" switch on the bus")
        return
    click_centre(toggle[0][1])
    for node_box, text in zip(fields[:3], ["0", "1", "5"]):
        type_into(node_box, text)
    typed = [field_text(n) for n, _ in fields[:3]]
    if typed != ["0", "1", "5"]:
        failures.append("the Art-Net fields hold %r after typing" % typed)
    written_before = os.stat(settings_path).st_mtime_ns
    click_centre(apply[0][1])
    if not wait_for(lambda: os.stat(settings_path).st_mtime_ns != written_before, 5):
        failures.append("Apply does not rewrite settings.json")
    with open(settings_path, encoding="utf-8") as f:
        saved = json.load(f)
    got = {k: saved.get(k) for k in ("artnet_control_enabled", "artnet_control_subnet", "artnet_control_universe",
                                     "artnet_control_channel")}
    print("settings.json after Apply:", got)
    if got != {"artnet_control_enabled": True, "artnet_control_subnet": 0, "artnet_control_universe": 1,
               "artnet_control_channel": 5}:
        failures.append("settings.json holds %r after Apply" % got)
    time.sleep(1.0)

    # 3. The control input follows: another universe does nothing, the chosen one makes deck 3 live.
    send_art_dmx(0x02, 3)
    time.sleep(1.0)
    if badge_pixels(screenshot(MAIN, os.path.join(artefacts, "settings_dmx_other_universe.png"))):
        failures.append("an ArtDmx of SubUni 0x02 made a deck live")
    send_art_dmx(0x01, 3)
    green = wait_for(lambda: badge_pixels(screenshot(MAIN, os.path.join(artefacts, "settings_dmx_deck3_live.png"))),
                     5)
    print("live badge pixels after the ArtDmx:", green)
    if not green:
        failures.append("an ArtDmx of SubUni 0x01 with slot 5 = 3 did not make a deck live")

    # 4. A channel above the top shows the top and the warning.
    type_into(fields[2], "600", tries=1)  # the field clamps it
    if not wait_for(lambda: field_text(fields[2][0]) == "511", 5):
        failures.append("\"600\" in Channel shows %r" % field_text(fields[2][0]))
    if not wait_for(lambda: shown_nodes(frame, "label", lambda n: n == ARTNET_WARNING), 5):
        failures.append("no Art-Net warning after \"600\"")
    time.sleep(0.5)
    screenshot(TITLE, os.path.join(artefacts, "settings_dmx_page_warning.png"))

    # 5. Smaller: scale 0.7.
    subprocess.run(["xdotool", "search", "--name", "^%s$" % TITLE, "windowsize", "%1", "480", "400"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1.0)
    screenshot(TITLE, os.path.join(artefacts, "settings_dmx_page_0.7.png"))


if __name__ == "__main__":
    main()
