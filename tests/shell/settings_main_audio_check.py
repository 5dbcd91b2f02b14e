#!/usr/bin/python3
"""The Settings window's Main and Audio pages in the built program, under Xvfb in a private network
namespace: on "Main" the port "3700" is typed (over the accessibility bus), "29.97fps" and "Off"
are picked, Apply writes port 3700, "FrameRate29", multicast_mode 0 and multicast false to
settings.json and the listener then listens on UDP 3700 (ss -uln). Both pages are shot at 640x520
and 600x400 into the artefacts folder.
"""
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from program_windows_check import (MAIN, Program, accessible_frame, click_centre, open_from_main,  # noqa: E402
                                   report, screenshot, shown_nodes, type_text, wait_for, window_geometry)

TITLE = "Settings"
OPEN = ("key", 0x2c)


def named(frame, name):
    found = []

    def walk(node):
        for child in node:
            if child is None:
                continue
            if child.name == name:
                found.append(child)
            walk(child)

    walk(frame)
    # A caption may carry the control's name too: a control is what is clicked, so labels come last.
    roles = sorted({n.getRoleName() for n in found}, key=lambda r: (r == "label", r))
    boxes = [(n, b) for role in roles for n, b in shown_nodes(frame, role, lambda x: x == name)]
    return boxes[0] if boxes else None


def shoot(page, artefacts):
    for w, h in ((640, 520), (600, 400)):
        subprocess.run(["xdotool", "search", "--name", "^%s$" % TITLE, "windowsize", str(w), str(h)], check=False)
        time.sleep(0.8)
        screenshot(TITLE, os.path.join(artefacts, "settings_%s_%dx%d.png" % (page, w, h)))
    subprocess.run(["xdotool", "search", "--name", "^%s$" % TITLE, "windowsize", "640", "520"], check=False)
    time.sleep(0.5)


def listens_on(port):
    out = subprocess.run(["ss", "-uln"], capture_output=True, text=True).stdout
    return any(line.split()[3].endswith(":%d" % port) for line in out.splitlines()[1:] if len(line.split()) > 3)


def run(name, p, artefacts, failures):
    main = wait_for(lambda: accessible_frame(name, MAIN), 20)
    if main is None:
        failures.append("no main window on the accessibility bus")
        return
    settings_path = os.path.join(p.config, "settings.json")
    open_from_main(main, OPEN)
    if not wait_for(lambda: (lambda g: g and g[4] == "IsViewable")(window_geometry(TITLE)), 10):
        failures.append("\",\" does not show the Settings window")
        return
    frame = wait_for(lambda: accessible_frame(name, TITLE), 10)
    # The caption above the field carries the same name: the field is the "text" node.
    port = wait_for(lambda: next(iter(shown_nodes(frame, "text", lambda n: n == "YRP Listen Port")), None), 10)
    if not port:
        failures.append("no \"YRP Listen Port\" field on the bus")
        return
    held = type_text(port, "3700")
    if held != "3700":
        failures.append("the port field holds %r after typing" % held)

    rate = wait_for(lambda: next(filter(None, (named(frame, t) for t in ("24fps", "25fps", "30fps"))), None), 5)
    if rate:
        click_centre(rate[1])
        time.sleep(0.8)
        option = wait_for(lambda: named(frame, "29.97fps"), 5)
        if option:
            print("29.97fps option at %r" % (option[1],))
            click_centre(option[1])
            time.sleep(0.5)
        else:
            failures.append("the frame-rate list shows no \"29.97fps\"")
    else:
        failures.append("no frame-rate dropdown showing \"24fps\"")
    off = wait_for(lambda: named(frame, "Off"), 5)
    if off:
        print("Off at %r" % (off[1],))
        click_centre(off[1])
    else:
        failures.append("no multicast \"Off\" button")
    time.sleep(0.5)
    shoot("main", artefacts)

    apply = named(frame, "Apply")
    written_before = os.stat(settings_path).st_mtime_ns
    click_centre(apply[1])
    if not wait_for(lambda: os.stat(settings_path).st_mtime_ns != written_before, 5):
        failures.append("Apply does not rewrite settings.json")
    with open(settings_path, encoding="utf-8") as f:
        saved = json.load(f)
    got = {k: saved.get(k) for k in ("port", "fps", "multicast_mode", "multicast")}
    print("settings.json after Apply: %r" % got)
    want = {"port": 3700, "fps": "FrameRate29", "multicast_mode": 0, "multicast": False}
    if got != want:
        failures.append("settings.json holds %r, not %r" % (got, want))
    if not wait_for(lambda: listens_on(3700), 10):
        failures.append("nothing listens on UDP 3700 after Apply")

    audio = named(frame, "Audio")
    click_centre(audio[1])
    if not wait_for(lambda: named(frame, "Enable LTC"), 5):
        failures.append("no \"Enable LTC\" toggle on the Audio page")
    time.sleep(0.5)
    shoot("audio", artefacts)


def main():
    program_path, artefacts = sys.argv[1], sys.argv[2]
    os.makedirs(artefacts, exist_ok=True)
    subprocess.run(["dbus-update-activation-environment", "DISPLAY", "XAUTHORITY"], check=True)
    home = tempfile.mkdtemp(prefix="nv_settings_main_audio_")
    p = Program(program_path, home)
    failures = []
    p.start()
    try:
        run(os.path.basename(program_path), p, artefacts, failures)
    finally:
        p.stop()
    report(failures, home)


if __name__ == "__main__":
    main()
